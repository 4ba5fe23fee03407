#pragma once
// The answer to one call from a page.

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

    explicit ReplyHandle(Sink sink);

    // The page's promise resolves with the parsed value of `json`.
    void resolve(std::string json) const;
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
    };
    void answer(bool ok, std::string json) const;
    std::shared_ptr<State> m_state;
};

} // namespace teskan::framework
