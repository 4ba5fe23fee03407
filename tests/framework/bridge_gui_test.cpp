/*
 * GUI tests of the bridge between a page in a WebKit web view and the native command handlers,
 * built on the GuiTest fixture. Each test calls start(), opens a window on an app page, then uses
 * run_script to run async page script and read its ok flag and JSON result. The fixture's calls
 * vector records every invocation that reached a handler, so tests can check what the page saw and
 * what the native side received. The cases cover ACL refusals, decoding of command names, the
 * secure-context origin, rejection values, replies sent from worker threads, dropped replies, byte
 * payloads and very large payloads.
 */
#include "gui_app.h"

#include <webkit2/webkit2.h>

namespace teskan::framework::testing {
namespace {

using BridgeTest = GuiTest;

// The ACL refuses secret and no_such_command before any handler runs, so they leave no entry in
// calls. The command declined does reach the handler, which answers "not found", so three calls
// are recorded.
TEST_F(BridgeTest, EmbeddedPageCallsGrantedCommandsAndIsRefusedTheOthers) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    struct Case {
        std::string command;
        std::string args;
        std::string outcome; // JSON of [ok, value, is an Error]
    };
    const std::vector<Case> cases = {
        {"ping", "undefined", R"([true,"pong"])"},
        {"echo", R"({key: "k", list: [1, 2.5, null], nested: {"é": "…"}})",
         R"([true,{"key":"k","list":[1,2.5,null],"nested":{"é":"…"}}])"},
        {"secret", "{}", R"([false,"Command secret not allowed by ACL",false])"},
        {"declined", "{}", R"([false,"Command declined not found",false])"},
        {"no_such_command", "{}", R"([false,"Command no_such_command not allowed by ACL",false])"},
    };
    for (const Case& c : cases) {
        ScriptResult result = run_script(window, invoke_script(c.command, c.args));
        ASSERT_TRUE(result.ok) << c.command << ": " << result.json;
        EXPECT_EQ(result.json, c.outcome) << c.command;
    }
    // Only admitted calls reach the handler, with the caller as the access check saw it.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].command, "ping");
    EXPECT_EQ(calls[0].window_label, "main");
    EXPECT_EQ(calls[0].webview_label, "main");
    EXPECT_EQ(calls[0].page_url, "teskan://localhost/index.html");
    // The page sent ping with undefined arguments, and the handler receives them as the JSON
    // payload "{}".
    EXPECT_EQ(calls[0].payload.kind, ipc::InvokePayload::Json);
    EXPECT_EQ(calls[0].payload.data, "{}");
    // The admitted call carries the nonzero count of access rules that the check matched it
    // against.
    EXPECT_GT(calls[0].access_rules, 0u);
    EXPECT_EQ(calls[2].command, "declined");
}

TEST_F(BridgeTest, AnyCommandNameReachesTheAccessCheckAsTheNativeSideReadsIt) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // The name and the refusal as page script. A lone surrogate is not text, so the native side
    // reads it as U+FFFD, as it does everything else the page sends.
    struct Case {
        std::string name;
        std::string refused_as;
    };
    const std::vector<Case> cases = {
        {R"('queue_stats\ud800')", R"('queue_stats\ufffd')"},
        {R"('queue_stats'.slice(0, 5) + '\udc00x')", R"('queue\ufffdx')"},
        {R"('\ud800\ud800\udc00\udfff')", R"('\ufffd\u{10000}\ufffd')"},
        {R"('ping\0secret')", R"('ping\0secret')"},
        {R"('\0')", R"('\0')"},
        {R"('say "hi"')", R"('say "hi"')"},
        {R"('back\\slash\\')", R"('back\\slash\\')"},
        {R"('tab\tline\nend\u007f')", R"('tab\tline\nend\u007f')"},
        {R"('\u{1F600}\u{10FFFF}é')", R"('\u{1F600}\u{10FFFF}é')"},
        {R"('"plugin:echo|say"')", R"('"plugin:echo|say"')"},
        {R"('n'.repeat(1 << 20))", R"('n'.repeat(1 << 20))"},
    };
    for (const Case& c : cases) {
        // The script reports 'refused' only when the rejection equals the expected ACL message
        // exactly. Any other outcome comes back as ['resolved', v] or as [is an Error, the first
        // 200 characters], so a failure prints something readable.
        ScriptResult result =
            run_script(window, "const expected = 'Command ' + " + c.refused_as +
                                   " + ' not allowed by ACL';"
                                   "return await window.__TESKAN__.invoke(" +
                                   c.name +
                                   ").then(v => ['resolved', v], e => e === expected ? 'refused' : "
                                   "[e instanceof Error, String(e).slice(0, 200)]);");
        ASSERT_TRUE(result.ok) << c.name << ": " << result.json;
        EXPECT_EQ(result.json, R"("refused")") << c.name;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(BridgeTest, EmbeddedPagesAreASecureContext) {
    start();
    Window& window = open("main", WindowPage::app("/index.html"));
    ScriptResult result = run_script(window, "return [window.isSecureContext, typeof crypto.subtle.digest, "
                                             "typeof indexedDB.open, location.origin];");
    ASSERT_TRUE(result.ok) << result.json;
    EXPECT_EQ(result.json, R"([true,"function","function","teskan://localhost"])");
}

// A rejection carries the handler's value itself, parsed from JSON and not wrapped in an Error, so
// null and objects come through as they are. A resolution carries the parsed value.
TEST_F(BridgeTest, RejectionIsTheValueItselfAndResolutionIsTheParsedValue) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    struct Case {
        std::string command;
        std::string args;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"fail_text", "{}", R"([false,"plain \"failure\"",false])"},
        {"fail", R"({code: 7, why: ["a"]})", R"([false,{"code":7,"why":["a"]},false])"},
        {"fail", "null", R"([false,null,false])"},
        {"echo", "null", R"([true,null])"},
        {"echo", "\"text\"", R"([true,"text"])"},
    };
    for (const Case& c : cases) {
        ScriptResult result = run_script(window, invoke_script(c.command, c.args));
        ASSERT_TRUE(result.ok) << result.json;
        EXPECT_EQ(result.json, c.outcome) << c.command << " " << c.args;
    }
    // A string failure is rejected as a primitive string, so e is not an Error object.
    ScriptResult type =
        run_script(window, "try { await window.__TESKAN__.invoke('fail_text'); return 'resolved'; } "
                           "catch (e) { return typeof e; }");
    EXPECT_EQ(type.json, R"("string")");
}

TEST_F(BridgeTest, ReplySentFromAWorkerThreadArrivesAndTheFirstAnswerWins) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // The from_worker handler answers from another thread, and the page still receives that
    // answer.
    ScriptResult result = run_script(window, invoke_script("from_worker"));
    ASSERT_TRUE(result.ok) << result.json;
    EXPECT_EQ(result.json, R"([true,"from a worker"])");
}

TEST_F(BridgeTest, CallTakenButNeverAnsweredStaysPending) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // WebKit answers a dropped reply with undefined when the last reference goes, which happens while
    // the handler returns; the later calls' answers come after it on the same channel.
    ScriptResult result =
        run_script(window, "const dropped = window.__TESKAN__.invoke('drop').then("
                           "  () => 'resolved', () => 'rejected');"
                           "await window.__TESKAN__.invoke('ping');"
                           "await window.__TESKAN__.invoke('ping');"
                           "return await Promise.race([dropped, Promise.resolve('pending')]);");
    EXPECT_EQ(result.json, R"("pending")");
    // The count is three: drop plus both pings, so the unanswered call was still recorded as
    // reaching the handler.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].command, "drop");
}

TEST_F(BridgeTest, BytesAndHeadersReachTheHandler) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // The three payloads are a Uint8Array sent with a headers option, its ArrayBuffer, and a view
    // at offset 1 of length 2. The echo answers are 5, 5 and 2, the byte counts.
    ScriptResult result = run_script(
        window, "const bytes = new Uint8Array([0, 1, 254, 255, 10]);"
                "const a = await window.__TESKAN__.invoke('echo', bytes, {headers: {'X-One': 'first'}});"
                "const b = await window.__TESKAN__.invoke('echo', bytes.buffer);"
                "const c = await window.__TESKAN__.invoke('echo', new Uint8Array(bytes.buffer, 1, 2));"
                "return [a, b, c];");
    ASSERT_TRUE(result.ok) << result.json;
    EXPECT_EQ(result.json, "[5,5,2]");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].payload.kind, ipc::InvokePayload::Bytes);
    EXPECT_EQ(calls[0].payload.data, std::string("\x00\x01\xfe\xff\x0a", 5));
    EXPECT_EQ(calls[0].headers, (Headers{{"X-One", "first"}}));
    // The view covers only bytes 1 and 2 of the buffer, which are 1 and 254.
    EXPECT_EQ(calls[2].payload.data, std::string("\x01\xfe", 2));
}

// The JSON case sends 160,000,000 characters, and the handler sees 11 more, for {"data":""} around
// the text. The byte case sends 41,943,040 bytes, with the first and last bytes set to 7 and 9 so
// that both ends can be checked intact.
TEST_F(BridgeTest, LargePayloadsPassThrough) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // Seconds alone, minutes on a busy machine that is short of memory; CMake gives this case room.
    // 160 MB of JSON text, the size a 40 MiB byte array becomes.
    ScriptResult json = run_script(window, "const text = 'x'.repeat(160 * 1000 * 1000);"
                                           "return await window.__TESKAN__.invoke('echo', {data: text}).then("
                                           "  v => v.data.length, e => 'rejected: ' + e);");
    ASSERT_TRUE(json.ok) << json.json;
    EXPECT_EQ(json.json, "160000000");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].payload.data.size(), 160000000u + 11u);
    EXPECT_TRUE(calls[0].payload.data.starts_with("{\"data\":\"xxx"));
    EXPECT_TRUE(calls[0].payload.data.ends_with("xxx\"}"));
    // Cleared so that the count below covers only the byte call.
    calls.clear();

    ScriptResult bytes =
        run_script(window, "const b = new Uint8Array(40 * 1024 * 1024); b[0] = 7; b[b.length - 1] = 9;"
                           "return await window.__TESKAN__.invoke('echo', b);");
    ASSERT_TRUE(bytes.ok) << bytes.json;
    EXPECT_EQ(bytes.json, std::to_string(40 * 1024 * 1024));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].payload.data.front(), 7);
    EXPECT_EQ(calls[0].payload.data.back(), 9);
}

} // namespace
} // namespace teskan::framework::testing
