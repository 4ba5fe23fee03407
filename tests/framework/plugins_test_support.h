#pragma once
// Calling a plugin's commands directly, as the router would, and a temporary directory per test.

#include "framework/plugin.h"
#include "support/patience.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace teskan::framework::testing {

using Answer = JsonReply;

// What the plugin did with one call: declined it (taken false), or took it; `answer` holds the reply
// once one was sent.
struct CallOutcome {
    bool taken = false;
    std::shared_ptr<std::optional<Answer>> answer = std::make_shared<std::optional<Answer>>();
};

inline CallOutcome call_plugin(const Plugin& plugin, std::string command, std::string json,
                               Headers headers = {}, ipc::InvokePayload::Kind kind = ipc::InvokePayload::Json,
                               std::string window = "main") {
    CallOutcome outcome;
    ReplyHandle reply([answer = outcome.answer](JsonReply sent) { *answer = std::move(sent); });
    CommandCall call{
        InvokeMessage{WebViewRef(AppHandle(nullptr), window, window, "teskan://localhost/index.html"),
                      std::move(command), ipc::InvokePayload{kind, std::move(json)}, std::move(headers)},
        reply,
        {}};
    outcome.taken = plugin.commands(std::move(call));
    return outcome;
}

// Polls the default main context, without blocking in it, until done() holds or for as long as the
// test may run; the final value of done().
inline bool poll_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + test_support::patience();
    while (!done() && std::chrono::steady_clock::now() < deadline)
        g_main_context_iteration(nullptr, FALSE);
    return done();
}

// Turns the default main context until the call is answered.
inline bool pump_until_answered(const CallOutcome& outcome) {
    return poll_until([&] { return outcome.answer->has_value(); });
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class TempDir {
  public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "teskan-plugins-XXXXXX").string();
        char* made = g_mkdtemp(pattern.data());
        if (!made) throw std::runtime_error("cannot make a temporary directory");
        // Canonical from the start, so that expected paths compare equal whatever /tmp is.
        m_path = std::filesystem::canonical(made);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return (m_path / name).string(); }

  private:
    std::filesystem::path m_path;
};

// A JSON string literal of the text (paths in the tests hold no characters that need escaping
// beyond quotes and backslashes).
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace teskan::framework::testing
