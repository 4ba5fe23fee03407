/*
 * Checks how a queue key becomes the path of its entry file, and which directory names count as
 * entry files. Each key case expects either the path under /q or the exact refusal text. The
 * refusals show the order of the checks: length first, then allowed characters, then the
 * relative-path rule.
 */
#include "queue/queue_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace teskan::queue {
namespace {

// Refusal texts are compared word for word with the error queue_entry_path returns.
const std::string length_rule = "a queue key must be between 1 and 200 characters";
const std::string character_rule = "a queue key may contain only letters, digits, dash, underscore and dot";
const std::string relative_rule = "a queue key may not be a relative path";

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out.append(piece);
    return out;
}

struct KeyCase {
    std::string key;
    std::string expected; // the entry path, or the refusal
};

// Length counts bytes, so 100 two-byte letters pass and 101 fail. The keys ".", "..", "..x" and
// "..." are refused as relative, while ".x" and "a..b" pass; ".entry" is appended without changing
// dots already in the key.
TEST(QueueKeyTest, RulesApplyInOrder) {
    const std::vector<KeyCase> cases = {
        {"a", "/q/a.entry"},
        {"job-1", "/q/job-1.entry"},
        {"AZaz09-_.", "/q/AZaz09-_..entry"},
        {".x", "/q/.x.entry"},
        {"x.", "/q/x..entry"},
        {"a..b", "/q/a..b.entry"},
        {repeat("a", 200), "/q/" + repeat("a", 200) + ".entry"},
        {"", length_rule},
        {repeat("a", 201), length_rule},
        // 100 two-byte letters are 200 bytes: the length passes and the characters fail.
        {repeat("\xC3\xA9", 100), character_rule},
        {repeat("\xC3\xA9", 101), length_rule},
        // The slash fails the character rule before the relative-path rule is reached.
        {"../escape", character_rule},
        {"a/b", character_rule},
        {"a b", character_rule},
        {"a\\b", character_rule},
        {std::string("a\0b", 3), character_rule},
        {"..." + repeat("/", 1), character_rule},
        {".", relative_rule},
        {"..", relative_rule},
        {"..x", relative_rule},
        {"...", relative_rule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key: " + c.key);
        auto path = queue_entry_path("/q", c.key);
        // A success is compared by its path and a failure by its error text, so one expected
        // string covers both.
        EXPECT_EQ(path ? *path : path.error(), c.expected);
    }
}

// A trailing slash on the directory is not doubled when the key is joined.
TEST(QueueKeyTest, DirectoryEndingInSlashGetsNoSecondSlash) {
    auto path = queue_entry_path("/q/", "a");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, "/q/a.entry");
}

// Only a name ending in lower-case ".entry" with at least one character before it passes, so
// "..entry" counts and ".entry" does not.
TEST(QueueKeyTest, EntryFileTestLooksAtTheLastExtensionOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"a.entry", true},  {"a.b.entry", true}, {"..entry", true},
        {"x..entry", true}, {".entry", false},   {"a.entry.partial", false},
        {"a.ENTRY", false}, {"a.entry~", false}, {"entry", false},
        {"..", false},      {".", false},        {"a.", false},
        {"a.entr", false},  {"a.entryx", false},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(is_entry_file_name(name), expected) << name;
    }
}

} // namespace
} // namespace teskan::queue
