/*
 * Checks the exact text JoinError::describe gives for each way a task can end badly, with one
 * parameterised case per kind. A panic adds its message in quotes only when there is text, with
 * quotes, backslashes and newlines escaped. A payload that carries no text gives no message part.
 */
#include "runtime/join_error.h"

#include <gtest/gtest.h>

#include <any>
#include <ostream>
#include <string>

namespace teskan::runtime {
namespace {

struct DescribeCase {
    const char* name;
    JoinError error;
    std::string expected;

    // Prints only the case name, so a failure shows which case failed instead of the struct's
    // bytes.
    friend void PrintTo(const DescribeCase& c, std::ostream* os) { *os << c.name; }
};

class Describe : public testing::TestWithParam<DescribeCase> {};

TEST_P(Describe, GivesTheExactText) {
    EXPECT_EQ(GetParam().error.describe(), GetParam().expected);
}

// Each case's name becomes its test name, so names must stay unique and be valid test identifiers.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Describe,
    testing::Values(
        DescribeCase{"cancelled", JoinError::cancelled(7), "task 7 was cancelled"},
        DescribeCase{"text", JoinError::panicked(12, "boom"), "task 12 panicked with message \"boom\""},
        DescribeCase{"empty_text", JoinError::panicked(3, ""), "task 3 panicked with message \"\""},
        DescribeCase{"no_text", JoinError::panicked(41, std::nullopt), "task 41 panicked"},
        DescribeCase{"quote_backslash_newline", JoinError::panicked(5, "say \"hi\"\\\nbye"),
                     "task 5 panicked with message \"say \\\"hi\\\"\\\\\\nbye\""},
        DescribeCase{"from_text_payload", JoinError::from_panic(9, PanicPayload{"read failed", {}}),
                     "task 9 panicked with message \"read failed\""},
        DescribeCase{"from_other_payload", JoinError::from_panic(9, PanicPayload{std::nullopt, std::any(42)}),
                     "task 9 panicked"},
        DescribeCase{"large_id", JoinError::cancelled(18446744073709551615u),
                     "task 18446744073709551615 was cancelled"}),
    [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace teskan::runtime
