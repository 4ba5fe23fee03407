/*
 * Checks the panic machinery. Hooks can be taken out and wrapped so the newest runs first, and
 * catch_panic returns the payload of a panic or a foreign exception. The default hook reports the
 * thread, location and message, and run_main turns an escaping panic into exit code 101.
 */
#include "base/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace teskan {
namespace {

// Restores whatever hook was installed before the test.
class HookGuard {
  public:
    // Takes the current hook out on construction and reinstalls it on destruction, so each test's
    // hook does not leak into later tests.
    HookGuard() : m_saved(take_panic_hook()) {}
    ~HookGuard() { set_panic_hook(std::move(m_saved)); }

  private:
    PanicHook m_saved;
};

TEST(Panic, WrappingHookRunsBeforeThePreviousOne) {
    HookGuard guard;
    std::vector<std::string> calls;
    set_panic_hook([&](const PanicInfo& info) { calls.push_back("first: " + *info.payload.message); });
    PanicHook previous = take_panic_hook();
    // The second hook captures the first by value and calls it after recording its own entry,
    // which is why calls[0] is the newer hook.
    set_panic_hook([&, previous](const PanicInfo& info) {
        calls.push_back("second at line " + std::to_string(info.location->line));
        previous(info);
    });

    // __LINE__ + 1 is the line of the panic call, which the hook must see as info.location->line.
    int line = __LINE__ + 1;
    auto payload = catch_panic([] { panic("boom"); });

    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->message, "boom");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], "second at line " + std::to_string(line));
    EXPECT_EQ(calls[1], "first: boom");
}

TEST(Panic, NonTextPayloadHasNoMessage) {
    HookGuard guard;
    const PanicPayload* seen = nullptr;
    bool had_message = true;
    set_panic_hook([&](const PanicInfo& info) {
        seen = &info.payload;
        had_message = info.payload.message.has_value();
    });
    // A non-string payload leaves message empty and comes back in other as a std::any.
    auto payload = catch_panic([] { panic_with_payload(42); });
    ASSERT_TRUE(payload);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(had_message);
    EXPECT_EQ(std::any_cast<int>(payload->other), 42);
}

TEST(Panic, ForeignExceptionIsReportedAsPanic) {
    HookGuard guard;
    std::string reported;
    set_panic_hook([&](const PanicInfo& info) { reported = info.payload.message.value_or("?"); });
    // A std::runtime_error thrown inside catch_panic reaches the hook with what() as its message.
    auto payload = catch_panic([] { throw std::runtime_error("bad thing"); });
    ASSERT_TRUE(payload);
    EXPECT_EQ(reported, "bad thing");
}

TEST(Panic, DefaultHookNamesThreadLocationAndMessage) {
    HookGuard guard;
    testing::internal::CaptureStderr();
    PanicPayload payload{std::string("it broke"), {}};
    SourceLocation where{"src/x.cpp", 12, 5};
    default_panic_hook(PanicInfo{payload, &where});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "thread 'main' panicked at src/x.cpp:12:5:\nit broke\n");
}

TEST(PanicDeathTest, PanicEscapingMainExitsWith101) {
    // A panic escaping run_main exits with 101 after the default report; a normal return passes
    // its value, 7, through as the exit code.
    EXPECT_EXIT(std::exit(run_main([]() -> int { panic("start-up failed"); })), testing::ExitedWithCode(101),
                "panicked at .*panic_test.cpp:[0-9]+:[0-9]+:\nstart-up failed");
    EXPECT_EXIT(std::exit(run_main([] { return 7; })), testing::ExitedWithCode(7), "");
}

} // namespace
} // namespace teskan
