#include "base/json_string.h"

#include <gtest/gtest.h>

namespace teskan {
namespace {

TEST(JsonString, EscapesWhatJsonRequiresAndKeepsUtf8) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c/d", R"("a\"b\\c/d")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("nul\0bell\x07", 9), R"("nul\u0000bell\u0007")"},
        {"\x1b\x1f\x7f", "\"\\u001b\\u001f\x7f\""},
        {"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x80\xa6 \xf0\x9f\x98\x80\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""}, // malformed UTF-8 never reaches the output
        {"", R"("")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(json_string(c.text), c.json) << c.text;
}

} // namespace
} // namespace teskan
