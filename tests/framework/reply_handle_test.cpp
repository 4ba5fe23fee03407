#include "framework/json_text.h"
#include "framework/reply_handle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace teskan::framework {
namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<std::pair<bool, std::string>> answers;
    ReplyHandle handle() {
        return ReplyHandle([this](bool ok, std::string json) {
            std::lock_guard lock(mutex);
            answers.emplace_back(ok, std::move(json));
        });
    }
};

TEST(ReplyHandle, FirstAnswerWinsAcrossCopies) {
    Recorder recorder;
    ReplyHandle reply = recorder.handle();
    ReplyHandle copy = reply;
    EXPECT_FALSE(reply.answered());
    copy.reject_text("first");
    reply.resolve("2");
    copy.reject("3");
    EXPECT_TRUE(reply.answered());
    ASSERT_EQ(recorder.answers.size(), 1u);
    EXPECT_EQ(recorder.answers[0], std::make_pair(false, std::string(R"("first")")));
}

TEST(ReplyHandle, RacingThreadsAnswerOnce) {
    for (int round = 0; round < 50; ++round) {
        Recorder recorder;
        ReplyHandle reply = recorder.handle();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) {
                }
                reply.resolve(std::to_string(i));
            });
        }
        go = true;
        for (auto& thread : threads)
            thread.join();
        ASSERT_EQ(recorder.answers.size(), 1u) << "round " << round;
    }
}

TEST(JsonQuote, EscapesWhatJsonRequiresAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string json;
    };
    for (const Case& c :
         {Case{"plain", R"("plain")"}, Case{"a\"b\\c", R"("a\"b\\c")"},
          Case{"line\nfeed\ttab\r", R"("line\nfeed\ttab\r")"},
          Case{std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"}, Case{"\x1f", R"("\u001f")"},
          Case{"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""}, Case{"", R"("")"}}) {
        EXPECT_EQ(json_quote(c.text), c.json);
    }
}

} // namespace
} // namespace teskan::framework
