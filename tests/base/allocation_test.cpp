#include "base/panic.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace teskan {
namespace {

// More than any machine has, so the allocation fails at once whatever the memory limit.
constexpr std::size_t too_much = std::size_t{1} << 60;
constexpr const char* report = "^memory allocation of 1152921504606846976 bytes failed\n$";

// Keeps the compiler from leaving out an allocation whose block is never used.
void keep(void* block) {
    asm volatile("" : : "r"(block) : "memory");
}

struct FailingAllocation {
    const char* form;
    void (*allocate)();
};

const FailingAllocation failing_allocations[] = {
    {"new-expression", [] { keep(new char[too_much]); }},
    {"operator new", [] { keep(::operator new(too_much)); }},
    {"aligned operator new", [] { keep(::operator new (too_much, std::align_val_t{64})); }},
};

TEST(AllocationDeathTest, FailureReportsItsSizeAndAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const auto& c : failing_allocations)
        EXPECT_EXIT(c.allocate(), testing::KilledBySignal(SIGABRT), report) << c.form;
}

// Not a panic: no hook runs, and the boundary of main does not turn it into exit code 101.
TEST(AllocationDeathTest, FailureInsideAPanicBoundaryIsNoPanic) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(run_main([] {
                    set_panic_hook([](const PanicInfo&) { std::_Exit(55); });
                    keep(new char[too_much]);
                    return 0;
                })),
                testing::KilledBySignal(SIGABRT), report);
}

TEST(Allocation, NothrowFormsAnswerNull) {
    EXPECT_EQ(::operator new(too_much, std::nothrow), nullptr);
    EXPECT_EQ(::operator new[](too_much, std::nothrow), nullptr);
    EXPECT_EQ(::operator new (too_much, std::align_val_t{64}, std::nothrow), nullptr);
    void* block = ::operator new (64, std::align_val_t{256});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 256, 0u);
    ::operator delete (block, std::align_val_t{256});
}

} // namespace
} // namespace teskan
