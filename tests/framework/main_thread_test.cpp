#include "framework/main_thread.h"

#include "base/panic.h"
#include "framework/gobject_ptr.h"
#include "support/pump_until.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace teskan::framework {
namespace {

using test_support::pump_until;

TEST(PostToMain, TaskFromAnotherThreadRunsOnTheMainThreadEvenWhileTheLoopIsIdle) {
    mark_main_thread();
    std::thread::id ran_on;
    // The main thread is blocked in join() and not iterating: a task that GLib ran at once on the
    // posting thread would show up here with the worker's id.
    std::thread worker([&] { post_to_main([&] { ran_on = std::this_thread::get_id(); }); });
    std::thread::id worker_id = worker.get_id();
    worker.join();
    EXPECT_NE(ran_on, worker_id);
    ASSERT_TRUE(pump_until([&] { return ran_on != std::thread::id{}; }));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(PostToMain, OnTheMainThreadRunsAtOnce) {
    mark_main_thread();
    bool ran = false;
    post_to_main([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(PostToMain, ClosureIsFreedAfterItRan) {
    mark_main_thread();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    std::thread worker([token = std::move(token)]() mutable { post_to_main([token = std::move(token)] {}); });
    worker.join();
    ASSERT_TRUE(pump_until([&] { return watch.expired(); }));
}

// Answers sent one after another from a worker must reach the page in that order.
TEST(PostToMain, TasksFromOneThreadRunInTheOrderTheyWerePosted) {
    mark_main_thread();
    constexpr int count = 3000;
    std::vector<int> first, second;
    auto post_numbers = [](std::vector<int>& into) {
        for (int i = 0; i < count; ++i)
            post_to_main([&into, i] { into.push_back(i); });
    };
    std::thread a([&] { post_numbers(first); });
    std::thread b([&] { post_numbers(second); });
    ASSERT_TRUE(pump_until([&] { return first.size() == count && second.size() == count; }));
    a.join();
    b.join();
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(first[i], i);
        ASSERT_EQ(second[i], i);
    }
}

TEST(GuardCallbackDeathTest, PanicEndsTheProcessWith101AfterTheHookReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(guard_callback([] { panic("broken in a callback"); }), ::testing::ExitedWithCode(101),
                "broken in a callback");
    EXPECT_EXIT(guard_callback([] { throw std::runtime_error("not a panic"); }),
                ::testing::ExitedWithCode(101), "not a panic");
}

} // namespace
} // namespace teskan::framework
