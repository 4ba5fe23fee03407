#pragma once
// The answer to one call from a page.

#include "framework/bridge/bytes_reply.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_reply.h"

namespace teskan::framework {

// Copies share one call. The first answer wins and later ones are ignored. Any thread may answer:
// the transport carries the answer to the main thread. When every copy is gone without an answer,
// the page's call stays pending.
class ReplyHandle {
  public:
    // The transport: called at most once, on the answering thread, with the answer.
    using Sink = std::function<void(JsonReply)>;

    // A transport that can carry large byte arrays apart from the text, as the bridge's bytes lane
    // does; without one they are written into the JSON text.
    using BytesSink = std::function<void(BytesReply reply)>;

    explicit ReplyHandle(Sink sink, BytesSink bytes_sink = nullptr);

    void send(JsonReply reply) const;
    // Shorthands: the page's promise resolves with the parsed value of `json`, or rejects with it
    // (no Error wrapper); the _text forms send a JSON string with this text.
    void resolve(std::string json) const;
    // Resolves with the value of `reply`, its byte arrays becoming plain arrays of numbers in the page.
    void resolve_bytes(BytesReply reply) const;
    void reject(std::string json) const;
    void resolve_text(std::string_view text) const;
    void reject_text(std::string_view text) const;

    bool answered() const;

  private:
    struct State {
        std::atomic<bool> answered{false};
        Sink sink;
        BytesSink bytes_sink;
    };
    std::shared_ptr<State> m_state;
};

} // namespace teskan::framework
