/*
 * Checks that a Mutex guard dropped by unwinding from a panic leaves the mutex poisoned, while
 * ordinary guard scopes do not. The value written before the panic stays visible through the next
 * lock.
 */
#include "base/mutex.h"
#include "base/panic.h"

#include <gtest/gtest.h>

namespace teskan {
namespace {

TEST(Mutex, UnwindingWhileHoldingPoisons) {
    Mutex<int> value(1);
    EXPECT_FALSE(value.lock().poisoned());
    {
        auto guard = value.lock();
        *guard = 2;
    }
    EXPECT_FALSE(value.lock().poisoned());

    PanicHook saved = take_panic_hook();
    // A silent hook keeps the expected panic off stderr; the saved hook is reinstalled before the
    // assertions.
    set_panic_hook([](const PanicInfo&) {});
    catch_panic([&] {
        auto guard = value.lock();
        *guard = 3;
        panic("while holding");
    });
    set_panic_hook(std::move(saved));

    auto guard = value.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 3);
}

} // namespace
} // namespace teskan
