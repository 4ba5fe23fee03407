#pragma once
// The answer to one call from a page.

#include "framework/bytes_reply.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace teskan::framework {

// Copies share one call. The first answer wins and later ones are ignored. Any thread may answer:
// the transport carries the answer to the main thread. When every copy is gone without an answer,
// the page's call stays pending.
class ReplyHandle {
  public:
    // The transport: called at most once, on the answering thread, with whether the call succeeded
    // and the reply as JSON text.
    using Sink = std::function<void(bool ok, std::string json)>;

    // A transport that can carry large byte arrays apart from the text, as the bridge's bytes lane
    // does; without one they are written into the JSON text.
    using BytesSink = std::function<void(BytesReply reply)>;

    explicit ReplyHandle(Sink sink, BytesSink bytes_sink = nullptr);

    // The page's promise resolves with the parsed value of `json`.
    void resolve(std::string json) const;
    // Resolves with the value of `reply`, its byte arrays becoming plain arrays of numbers in the page.
    void resolve_bytes(BytesReply reply) const;
    // The page's promise rejects with the parsed value of `json` itself (no Error wrapper).
    void reject(std::string json) const;
    // Shorthands for a reply that is a JSON string with this text.
    void resolve_text(std::string_view text) const;
    void reject_text(std::string_view text) const;

    bool answered() const;

  private:
    struct State {
        std::atomic<bool> answered{false};
        Sink sink;
        BytesSink bytes_sink;
    };
    void answer(bool ok, std::string json) const;
    std::shared_ptr<State> m_state;
};

} // namespace teskan::framework
