/*
 * Tests that a ReplyHandle delivers at most one answer. Copies share one answered state, so the
 * first copy to answer gives the only reply the callback sees, and later resolve, reject or send
 * calls are dropped. Recorder guards its list with a mutex because answers may come from several
 * threads. The race test runs fifty rounds of eight threads released together, to catch any double
 * delivery.
 */
#include "framework/bridge/reply_handle.h"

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
        return ReplyHandle([this](JsonReply answer) {
            std::lock_guard lock(mutex);
            answers.emplace_back(answer.ok, std::move(answer.json));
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
    reply.send(JsonReply::success("4"));
    EXPECT_TRUE(reply.answered());
    ASSERT_EQ(recorder.answers.size(), 1u);
    // reject_text sends its text as a JSON string, hence the quotes.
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

} // namespace
} // namespace teskan::framework
