/*
 * Checks how app-lock replies are built. The status record becomes compact JSON with its members
 * in a fixed order. The status and authenticate tasks end with a reply whether their step answered
 * or failed. A failed status step still yields a successful reply carrying an unavailable record.
 * A failed authenticate step yields a failure reply whose JSON is a quoted message.
 */
#include "app_lock/app_lock_replies.h"
#include "app_lock/app_lock_status_reply.h"

#include <gtest/gtest.h>

namespace teskan::app_lock {
namespace {

TEST(StatusReplyJson, CompactMembersInOrder) {
    EXPECT_EQ(app_lock_status_reply_json(AppLockStatusRecord::enrolled()),
              R"({"available":true,"method":"fingerprint","reason":null})");
    EXPECT_EQ(
        app_lock_status_reply_json(AppLockStatusRecord::unavailable()),
        R"({"available":false,"method":"none","reason":"This computer has no fingerprint set up for your )"
        R"(account (fprintd). Linux has no standard way for an app to ask for your password or face, so )"
        R"(lock your desktop session instead."})");
}

TEST(StatusReplyJson, EscapesTheReason) {
    struct Case {
        // The length 9 in the cases below keeps the embedded NUL, where a plain string literal
        // would end.
        std::string reason;
        std::string json;
    };
    const Case cases[] = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"line\nfeed\ttab\rreturn", R"("line\nfeed\ttab\rreturn")"},
        {std::string("nul\0unit\x1f", 9), R"("nul\u0000unit\u001f")"},
        {"\b\f\x7f", "\"\\b\\f\x7f\""},
        {"caf\xC3\xA9 / \xE2\x82\xAC", "\"caf\xC3\xA9 / \xE2\x82\xAC\""},
        {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
    };
    for (const auto& c : cases) {
        const AppLockStatusRecord record{false, "none", c.reason};
        EXPECT_EQ(app_lock_status_reply_json(record),
                  R"({"available":false,"method":"none","reason":)" + c.json + "}");
    }
}

TEST(StatusTaskReply, RecordOrFailedStep) {
    EXPECT_EQ(status_reply(AppLockStatusRecord::enrolled()),
              JsonReply::success(R"({"available":true,"method":"fingerprint","reason":null})"));
    // The message is escaped again as it enters the reason: each \" becomes \\\" and its outer
    // quotes become \".
    EXPECT_EQ(
        status_reply_for_failed_step(R"(task 7 panicked with message "reading \"x\" failed")"),
        JsonReply::success(R"({"available":false,"method":"none","reason":"The check could not run: task 7 )"
                           R"(panicked with message \"reading \\\"x\\\" failed\""})"));
    // The record form carries the same prefix, with the message unescaped since it is not JSON
    // yet.
    EXPECT_EQ(status_record_for_failed_step("task 3 was cancelled"),
              (AppLockStatusRecord{false, "none", "The check could not run: task 3 was cancelled"}));
}

TEST(AuthenticateTaskReply, VerdictMessageOrFailedStep) {
    struct Case {
        const char* what;
        JsonReply reply;
        JsonReply expected;
    };
    const Case cases[] = {
        {"match", authenticate_reply(true), JsonReply::success("true")},
        {"no match", authenticate_reply(false), JsonReply::success("false")},
        {"tool cannot start", authenticate_reply(Err(std::string(unavailable_text))),
         JsonReply::failure("\"" + std::string(unavailable_text) + "\"")},
        {"step panicked", authenticate_reply_for_failed_step("task 12 panicked"),
         JsonReply::failure(R"("The prompt could not run: task 12 panicked")")},
        {"step cancelled", authenticate_reply_for_failed_step("task 4 was cancelled"),
         JsonReply::failure(R"("The prompt could not run: task 4 was cancelled")")},
    };
    for (const auto& c : cases) {
        // Fields are compared one by one, so a mismatch names the field and the case it came from.
        EXPECT_EQ(c.reply.success, c.expected.success) << c.what;
        EXPECT_EQ(c.reply.json, c.expected.json) << c.what;
    }
}

} // namespace
} // namespace teskan::app_lock
