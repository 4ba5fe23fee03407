/*
 * Checks spawn_thread, which takes a name and a stack size. The name is visible inside the thread
 * through current_thread_name, and join returns the payload of a panic raised in the thread or an
 * empty value. A stack size the system refuses comes back as an errno error.
 */
#include "base/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

namespace teskan {
namespace {

TEST(Thread, RunsWithNameAndStackSize) {
    std::string name;
    std::size_t stack = 0;
    auto thread = spawn_thread({"configuration builder", 8 << 20}, [&] {
        name = current_thread_name();
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(thread);
    EXPECT_FALSE(thread->join());
    EXPECT_EQ(name, "configuration builder");
    // 8 << 20 is 8 MiB; EXPECT_GE lets the system round the size up.
    EXPECT_GE(stack, std::size_t{8 << 20});
}

TEST(Thread, PanicStopsAtTheBoundary) {
    PanicHook saved = take_panic_hook();
    set_panic_hook([](const PanicInfo&) {});
    auto thread = spawn_thread({"worker", 0}, [] { panic("inside"); });
    ASSERT_TRUE(thread);
    auto payload = thread->join();
    set_panic_hook(std::move(saved));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->message, "inside");
}

TEST(Thread, ImpossibleStackIsAnError) {
    // A one-byte stack is refused at creation, so spawn_thread fails with EINVAL instead of
    // returning a thread.
    auto thread = spawn_thread({"tiny", 1}, [] {});
    ASSERT_FALSE(thread);
    EXPECT_EQ(thread.error(), EINVAL);
}

} // namespace
} // namespace teskan
