/*
 * Checks Result: it holds a value or an error string built with Err or err, and converts to bool
 * for success. Result<void> succeeds by default, and a move-only value is taken out through an
 * rvalue value().
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace teskan {
namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Err(std::string("not a digit: ") + c);
    return c - '0';
}

TEST(Result, HoldsValueOrError) {
    auto ok = parse_digit('7');
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    auto bad = parse_digit('x');
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "not a digit: x");

    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = err("no");
    EXPECT_EQ(failed.error(), "no");

    Result<std::unique_ptr<int>> moved = std::make_unique<int>(3);
    auto owned = std::move(moved).value();
    EXPECT_EQ(*owned, 3);
}

TEST(Result, CopyOfBoolResultKeepsTheError) {
    Result<bool> failed = err("no");
    // With T = bool, the copy must still convert to false and still hold the error text, not a
    // stored value.
    Result<bool> copy = failed;
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "no");
}

} // namespace
} // namespace teskan
