/*
 * Tests the fs plugin's path handling, from bare path canonicalisation through the grant scope,
 * open-flag validation, link-refusing opens and the open-file table, and then the plugin's
 * commands as a page would call them. The plugin tests share one FsScope between the fixture and
 * the plugin, so a test widens what the plugin may touch by calling allow_file or allow_directory
 * between two calls. Refusals are checked by their exact text, and every write is checked against
 * the file's bytes on disk.
 */
#include "framework/gobject_ptr.h"
#include "framework/plugins/fs_files.h"
#include "framework/plugins/fs_plugin.h"
#include "framework/plugins/fs_scope.h"
#include "plugins_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace teskan::framework::plugins {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::call_plugin;
using testing::quoted;
using testing::read_file;
using testing::TempDir;

// Fails the test if the plugin did not take the command or left it unanswered, and then returns a
// failing Answer with "<no answer>" so that the test goes on to report its own mismatches instead
// of reading an empty optional.
Answer answer_of(const testing::CallOutcome& outcome) {
    EXPECT_TRUE(outcome.taken);
    EXPECT_TRUE(outcome.answer->has_value()) << "the fs plugin answers synchronously";
    return outcome.answer->value_or(Answer{false, "<no answer>"});
}

// An empty expected canonical marks a path that must be refused; every refusal must start with
// "forbidden path: " and contain the given fragment. Accepted paths come back with ".", repeated
// slashes and symbolic links folded away, even where the tail does not exist yet.
TEST(CanonicalPath, RefusesWhatCouldLeadAnywhereAndFoldsTheRest) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    fs::create_symlink(dir.path() / "missing-target", dir.path() / "broken");
    // Every accepted case resolves under the real directory, because "link" points at it.
    const std::string real = (dir.path() / "real").string();
    struct Case {
        std::string path;
        std::string canonical; // empty: refused
        std::string refusal;   // part of the refusal text
    };
    // The NUL case builds the byte with std::string(1, '\0'), because a NUL inside a string
    // literal would end the string there and the byte would never reach canonical_path.
    const Case cases[] = {
        {"", "", "the path is empty"},
        {"relative/file.txt", "", "is not absolute"},
        {dir / "real/../../etc/passwd", "", "contains a \"..\" component"},
        // Refused even where it would stay inside: the check must not second-guess the kernel.
        {dir / "real/../real/a.txt", "", "contains a \"..\" component"},
        {std::string(dir / "a") + std::string(1, '\0') + "b", "", "contains a NUL byte"},
        {dir / "broken", "", "broken symbolic link"},
        {dir / "broken/child", "", "broken symbolic link"},
        {dir / "real/./new.txt", real + "/new.txt", ""},
        {dir.path().string() + "//real///new.txt", real + "/new.txt", ""},
        {dir / "link/new.txt", real + "/new.txt", ""},
        {dir / "link/not/yet/here.txt", real + "/not/yet/here.txt", ""},
        {dir / "link", real, ""},
    };
    for (const Case& c : cases) {
        Result<std::string> canonical = canonical_path(c.path);
        if (c.canonical.empty()) {
            ASSERT_FALSE(canonical) << c.path << " gave " << *canonical;
            EXPECT_NE(canonical.error().find(c.refusal), std::string::npos) << canonical.error();
            EXPECT_TRUE(canonical.error().starts_with("forbidden path: ")) << canonical.error();
        } else {
            ASSERT_TRUE(canonical) << c.path << ": " << canonical.error();
            EXPECT_EQ(*canonical, c.canonical) << c.path;
        }
    }
}

// A file grant matches only its exact canonical path, while a directory grant covers the directory
// itself and everything beneath it; an empty scope refuses every path with the "is not inside"
// text.
TEST(FsScope, StartsEmptyAndAllowsOnlyWhatWasAdded) {
    TempDir dir;
    FsScope scope;
    EXPECT_TRUE(scope.empty());
    Result<std::string> refused = scope.resolve(dir / "report.csv");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "forbidden path: " + (dir / "report.csv") + " is not inside the fs plugin's scope");

    ASSERT_TRUE(scope.allow_file(dir / "report.csv"));
    // The directory is created before it is granted, so the grant names a directory that exists.
    fs::create_directory(dir.path() / "exports");
    ASSERT_TRUE(scope.allow_directory(dir / "exports"));
    struct Case {
        std::string path;
        bool allowed;
    };
    // "exports/../report.csv" is refused even though report.csv is granted, because canonical_path
    // turns down any ".." component before the scope is consulted. The temporary directory itself
    // is refused, since only its "exports" child was granted.
    const Case cases[] = {
        {dir / "report.csv", true},
        {dir / "./report.csv", true},
        {dir / "report.csv.bak", false},
        {dir / "other.csv", false},
        {dir.path().string(), false},
        {dir / "exports", true},
        {dir / "exports/a.txt", true},
        {dir / "exports/deeper/b.txt", true},
        // A sibling whose name merely starts with the directory's.
        {dir / "exports-old/a.txt", false},
        {dir / "exports/../report.csv", false},
        {dir / "exports/../other.csv", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bool(scope.resolve(c.path)), c.allowed) << c.path;
}

// resolve checks the place a path leads to after links are followed, not the path as written, so
// links can neither open a way out of a grant nor be refused for leading into one.
TEST(FsScope, FollowsLinksToWhereTheyLead) {
    TempDir dir;
    TempDir outside;
    fs::create_directory(dir.path() / "allowed");
    FsScope scope;
    ASSERT_TRUE(scope.allow_directory(dir / "allowed"));
    // Links inside the allowed directory that lead out of it.
    fs::create_directory_symlink(outside.path(), dir.path() / "allowed/escape-dir");
    testing::write_text(outside.path() / "secret.txt", "secret");
    fs::create_symlink(outside.path() / "secret.txt", dir.path() / "allowed/escape-file");
    // A link outside that leads in.
    fs::create_directory_symlink(dir.path() / "allowed", outside.path() / "way-in");

    // new.txt does not exist, yet the link in its parent is still followed and lands outside the
    // grant.
    EXPECT_FALSE(scope.resolve(dir / "allowed/escape-dir/new.txt"));
    EXPECT_FALSE(scope.resolve(dir / "allowed/escape-file"));
    Result<std::string> inward = scope.resolve(outside / "way-in/new.txt");
    ASSERT_TRUE(inward) << inward.error();
    // The answer is the canonical path inside the grant, not the outside path that was asked for.
    EXPECT_EQ(*inward, dir / "allowed/new.txt");
}

// From these cases: no access mode at all is invalid, read-only may not create or truncate, and
// truncate excludes append; append with create_new is accepted without write being set.
TEST(OpenFlags, RefusesCombinationsThatMeanNothing) {
    struct Case {
        OpenOptions options;
        bool valid;
    };
    const Case cases[] = {
        {{}, false},
        {{.read = true}, true},
        {{.read = true, .create = true}, false},
        {{.read = true, .truncate = true}, false},
        {{.write = true, .truncate = true, .create = true}, true},
        {{.append = true, .create_new = true}, true},
        {{.write = true, .append = true, .truncate = true}, false},
    };
    // An index loop, so that a failure names the case number.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(bool(open_flags(cases[i].options)), cases[i].valid) << "case " << i;
    }
    Result<int> flags = open_flags({.write = true, .truncate = true, .create = true});
    ASSERT_TRUE(flags);
    // The access mode is compared through O_ACCMODE because O_RDONLY is zero and the modes are
    // values, not single bits.
    EXPECT_EQ(*flags & O_ACCMODE, O_WRONLY);
    EXPECT_TRUE(*flags & O_TRUNC);
    EXPECT_TRUE(*flags & O_CREAT);
    EXPECT_FALSE(*flags & O_APPEND);
}

// The links are made directly, with no scope involved: open_canonical itself must refuse a link as
// the last component and as a middle one, and the victim's contents prove nothing was truncated
// through either.
TEST(OpenCanonical, FollowsNoLinkThatAppearedAfterTheCheck) {
    TempDir dir;
    TempDir outside;
    testing::write_text(outside.path() / "victim.txt", "untouched");
    fs::create_symlink(outside.path() / "victim.txt", dir.path() / "last");
    fs::create_directory_symlink(outside.path(), dir.path() / "middle");
    const OpenOptions write{.write = true, .truncate = true, .create = true};
    for (const std::string& path : {dir / "last", dir / "middle/victim.txt"}) {
        Result<UniqueFd> file = open_canonical(path, write);
        EXPECT_FALSE(file) << path;
    }
    EXPECT_EQ(read_file(outside.path() / "victim.txt"), "untouched");
    // A plain, not yet existing file in the same directory is still created.
    Result<UniqueFd> plain = open_canonical(dir / "plain.txt", write);
    EXPECT_TRUE(plain) << plain.error();
}

// With a capacity of two, a third add closes the least recently used file, and get counts as a
// use. Ids are not reused, and closing an id that is already gone reports false.
TEST(FileTable, ClosesTheLeastRecentlyUsedFilePastItsCapacity) {
    FileTable table(2);
    std::uint32_t first = table.add(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    std::uint32_t second = table.add(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    ASSERT_TRUE(table.get(first)); // now the second is the least recently used
    std::uint32_t third = table.add(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
    EXPECT_TRUE(table.get(first));
    // The evicted file's id no longer resolves.
    EXPECT_FALSE(table.get(second));
    EXPECT_TRUE(table.get(third));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.close(first));
    EXPECT_FALSE(table.close(first));
}

// The plugin is built over the fixture's own scope, so grants made through scope after
// construction take effect on the next call.
class FsPluginTest : public ::testing::Test {
  protected:
    // Without headers or a kind, a call sends a JSON payload.
    Answer call(const std::string& command, const std::string& json, Headers headers = {},
                ipc::InvokePayload::Kind kind = ipc::InvokePayload::Json) {
        return answer_of(call_plugin(plugin, command, json, std::move(headers), kind));
    }
    // data is spliced in as raw JSON text, usually a byte array, and extra goes in before the
    // closing brace, so it must begin with a comma.
    std::string write_file_args(const std::string& path, const std::string& data,
                                const std::string& extra = "") {
        return "{\"path\":" + quoted(path) + ",\"data\":" + data + extra + "}";
    }

    TempDir dir;
    std::shared_ptr<FsScope> scope = std::make_shared<FsScope>();
    Plugin plugin = fs_plugin(scope);
};

TEST_F(FsPluginTest, WriteFileIsRefusedUntilTheScopeHoldsThePath) {
    const std::string path = dir / "out.txt";
    // The bytes 104 and 105 spell "hi"; the first attempt must fail and create nothing.
    Answer refused = call("write_file", write_file_args(path, "[104,105]"));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json, quoted("forbidden path: " + path + " is not inside the fs plugin's scope"));
    EXPECT_FALSE(fs::exists(path));

    ASSERT_TRUE(scope->allow_file(path));
    Answer written = call("write_file", write_file_args(path, "[104,105]"));
    EXPECT_TRUE(written.ok) << written.json;
    // A successful write answers JSON null.
    EXPECT_EQ(written.json, "null");
    EXPECT_EQ(read_file(path), "hi");

    // Replaces by default, appends when asked.
    EXPECT_TRUE(call("write_file", write_file_args(path, "[65]")).ok);
    EXPECT_EQ(read_file(path), "A");
    EXPECT_TRUE(call("write_file", write_file_args(path, "[66,67]", ",\"options\":{\"append\":true}")).ok);
    EXPECT_EQ(read_file(path), "ABC");

    // The same file is not a licence for its neighbour.
    EXPECT_FALSE(call("write_file", write_file_args(dir / "out.txt2", "[1]")).ok);
}

// In the bytes form the body is written as it stands and the path comes percent-encoded in a
// header; the header name is accepted as "Path" and "path", and the options come as JSON text in
// their own header.
TEST_F(FsPluginTest, WriteFileTakesRawBytesWithThePathInAHeader) {
    // A name that needs percent-encoding: a space, a percent sign and a non-ASCII letter.
    const std::string path = dir / "Bericht 100% \xc3\xbc.bin";
    ASSERT_TRUE(scope->allow_file(path));
    // With no reserved characters allowed and UTF-8 not allowed, g_uri_escape_string escapes the
    // slashes, the space, the percent sign and each byte of the "ü".
    GCharPtr encoded(g_uri_escape_string(path.c_str(), nullptr, FALSE));
    // The length is given explicitly because the text starts with a NUL byte: three escaped bytes,
    // a space and six letters make ten.
    const std::string bytes("\x00\xff\x10 binary", 10);
    Answer written = call("write_file", bytes, {{"Path", encoded.get()}}, ipc::InvokePayload::Bytes);
    EXPECT_TRUE(written.ok) << written.json;
    EXPECT_EQ(read_file(path), bytes);

    Answer appended = call("write_file", "!", {{"path", encoded.get()}, {"options", R"({"append":true})"}},
                           ipc::InvokePayload::Bytes);
    EXPECT_TRUE(appended.ok) << appended.json;
    EXPECT_EQ(read_file(path), bytes + "!");
}

// open answers a resource id as a JSON number, write answers the count of bytes written, and the
// bytes form of write takes the id from the "rid" header; after close the id is refused.
TEST_F(FsPluginTest, OpenWriteCloseAppendsThroughAResourceId) {
    const std::string path = dir / "chunks.bin";
    ASSERT_TRUE(scope->allow_file(path));
    Answer opened = call("open", "{\"path\":" + quoted(path) +
                                     ",\"options\":{\"write\":true,\"create\":true,\"truncate\":true}}");
    ASSERT_TRUE(opened.ok) << opened.json;
    const std::string rid = opened.json;
    // [49,50,51] is "123", three bytes.
    EXPECT_EQ(call("write", "{\"rid\":" + rid + ",\"data\":[49,50,51]}").json, "3");
    Answer raw = call("write", "456", {{"rid", rid}}, ipc::InvokePayload::Bytes);
    EXPECT_TRUE(raw.ok) << raw.json;
    EXPECT_EQ(raw.json, "3");
    EXPECT_EQ(call("close", "{\"rid\":" + rid + "}").json, "null");
    EXPECT_EQ(read_file(path), "123456");

    Answer after_close = call("write", "{\"rid\":" + rid + ",\"data\":[55]}");
    EXPECT_FALSE(after_close.ok);
    EXPECT_EQ(after_close.json, quoted("resource id " + rid + " is not an open file"));

    // Opening is held to the scope like writing.
    Answer outside =
        call("open", "{\"path\":" + quoted(dir / "other.bin") + ",\"options\":{\"write\":true}}");
    EXPECT_FALSE(outside.ok);
    EXPECT_NE(outside.json.find("is not inside the fs plugin's scope"), std::string::npos) << outside.json;
}

// The symbolic link replaces the granted file after the grant, pointing outside; the write
// resolves through it, lands outside the scope and is refused, and the target is left untouched.
TEST_F(FsPluginTest, ALinkPutInPlaceAfterTheGrantDoesNotLeadOut) {
    TempDir outside;
    const std::string path = dir / "picked.txt";
    ASSERT_TRUE(scope->allow_file(path));
    const fs::path target = outside.path() / "victim.txt";
    testing::write_text(target, "untouched");
    fs::create_symlink(target, path);
    Answer written = call("write_file", write_file_args(path, "[120]"));
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.json.find("is not inside the fs plugin's scope"), std::string::npos) << written.json;
    EXPECT_EQ(read_file(target), "untouched");
}

// A failing system call reports the path, the system's text and the error number: writing with
// create false to an absent file gives ENOENT, number 2. Invalid option combinations are reported
// before any file is touched.
TEST_F(FsPluginTest, FailuresOfTheSystemCarryItsText) {
    const std::string path = dir / "absent.txt";
    ASSERT_TRUE(scope->allow_file(path));
    Answer answer = call("write_file", write_file_args(path, "[1]", ",\"options\":{\"create\":false}"));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, quoted("cannot open " + path + ": No such file or directory (os error 2)"));
    Answer wrong =
        call("open", "{\"path\":" + quoted(path) + ",\"options\":{\"append\":true,\"truncate\":true}}");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.json, quoted("invalid open options: truncate and append exclude each other"));
}

// Each malformed call is refused with a message that names the argument and the command, whether
// it came from JSON decoding or from the bytes form's headers, and none of them may create the
// granted file.
TEST_F(FsPluginTest, ArgumentErrorsNameTheArgument) {
    const std::string path = dir / "x.txt";
    ASSERT_TRUE(scope->allow_file(path));
    struct Case {
        std::string command;
        std::string json;
        Headers headers;
        ipc::InvokePayload::Kind kind;
        std::string rejection;
    };
    // Short names keep each row of the table on a few lines.
    const auto J = ipc::InvokePayload::Json;
    const auto B = ipc::InvokePayload::Bytes;
    const std::vector<Case> cases = {
        {"write_file",
         "{\"data\":[1]}",
         {},
         J,
         "invalid args `path` for command `write_file`: command write_file missing required key path"},
        {"write_file",
         "{\"path\":" + quoted(path) + ",\"data\":[256]}",
         {},
         J,
         "invalid args `data` for command `write_file`: invalid value: integer `256`, expected u8"},
        {"write_file",
         "{\"path\":" + quoted(path) + ",\"data\":\"hi\"}",
         {},
         J,
         "invalid args `data` for command `write_file`: invalid type: string \"hi\", expected a sequence"},
        {"write_file",
         "{\"path\":" + quoted(path) + ",\"data\":[],\"options\":[]}",
         {},
         J,
         "invalid args `options` for command `write_file`: invalid type: sequence, expected a map"},
        {"write_file",
         "{\"path\":" + quoted(path) + ",\"data\":[],\"options\":{\"append\":\"yes\"}}",
         {},
         J,
         "invalid args `options` for command `write_file`: invalid type: string \"yes\", expected a boolean "
         "in "
         "`append`"},
        {"write_file",
         "abc",
         {},
         B,
         "invalid args `path` for command `write_file`: a bytes payload needs the file's path in the header "
         "\"path\", percent-encoded"},
        {"write_file",
         "abc",
         {{"path", "%zz"}},
         B,
         "invalid args `path` for command `write_file`: the header \"path\" is not valid percent-encoding"},
        {"open",
         "{\"path\":5}",
         {},
         J,
         "invalid args `path` for command `open`: invalid type: integer `5`, expected a string"},
        {"write",
         "{\"rid\":\"1\",\"data\":[]}",
         {},
         J,
         "invalid args `rid` for command `write`: invalid type: string \"1\", expected u32"},
        {"write",
         "{\"rid\":-1,\"data\":[]}",
         {},
         J,
         "invalid args `rid` for command `write`: invalid value: integer `-1`, expected u32"},
        {"write",
         "{\"data\":[]}",
         {},
         J,
         "invalid args `rid` for command `write`: command write missing required key rid"},
        {"write",
         "abc",
         {{"rid", "1x"}},
         B,
         "invalid args `rid` for command `write`: the header \"rid\" is not a resource id: \"1x\""},
        {"close",
         "{\"rid\":1.5}",
         {},
         J,
         "invalid args `rid` for command `close`: invalid type: floating point `1.5`, expected u32"},
    };
    for (const Case& c : cases) {
        Answer answer = call(c.command, c.json, c.headers, c.kind);
        EXPECT_FALSE(answer.ok) << c.command << " " << c.json;
        EXPECT_EQ(answer.json, quoted(c.rejection)) << c.command << " " << c.json;
    }
    EXPECT_EQ(read_file(path), "") << "no failed call may leave a file behind";
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(FsPluginTest, CommandsItDoesNotCarryOutAreRefusedAndUnknownOnesDeclined) {
    // The whole temporary directory is granted, so these refusals cannot come from the scope.
    ASSERT_TRUE(scope->allow_directory(dir.path().string()));
    // Commands the plugin knows but does not carry out answer an "is not available" error.
    for (const char* command : {"read_file", "exists", "remove", "mkdir", "write_text_file"}) {
        Answer answer = call(command, "{\"path\":" + quoted(dir / "x") + "}");
        EXPECT_FALSE(answer.ok) << command;
        EXPECT_NE(answer.json.find("is not available"), std::string::npos) << answer.json;
    }
    // A command the plugin does not know is not taken at all, rather than answered with an error.
    EXPECT_FALSE(call_plugin(plugin, "frobnicate", "{}").taken);
}

} // namespace
} // namespace teskan::framework::plugins
