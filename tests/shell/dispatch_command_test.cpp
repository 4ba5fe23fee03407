/*
 * Tests dispatch_command, which routes a CommandCall by its command name to handlers for the
 * server address, the capability report, the offline queue, the app lock and the probe report.
 * Each handler answers through the call's ReplyHandle, and names it does not know are declined.
 * The DispatchTest fixture points XDG_DATA_HOME at a per-test temporary directory and fills a
 * StateMap through the virtual register_state(). It builds a single AppShared from that map the
 * first time app() is called. call() wraps each dispatch in a reply handle that fills an Answer
 * the test thread can wait on, because queue and app-lock replies arrive from other threads. Cases
 * that end the process or change the user run in a fresh process and report through the exit code.
 */
#include "shell/dispatch_command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "app_lock/app_lock_status_reply.h"
#include "base/json_string.h"
#include "framework/app_internal.h"
#include "support/fresh_process.h"
#include "support/patience.h"

namespace teskan::shell {
namespace {

namespace fs = std::filesystem;
using framework::ipc::InvokePayload;

// What a reply handle received, waitable from the test thread.
struct Answer {
    // Guards every field below. The reply callback writes them on whatever thread answers.
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool ok = false;
    std::string json;

    // Returns false if no reply arrived within the patience.
    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, test_support::patience(), [&] { return answered; });
    }
};

class DispatchTest : public testing::Test {
  protected:
    void SetUp() override {
        // The pid and the test name keep runs and tests apart. The removal clears what an earlier
        // run may have left.
        m_data = fs::temp_directory_path() / ("dispatch-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_data);
        // The queue's data directory is resolved under this variable, so queue files land inside
        // m_data, as the queue_location check shows.
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        // Virtual so that subclasses can register different state before app() consumes the map.
        register_state();
    }
    void TearDown() override { fs::remove_all(m_data); }

    virtual void register_state() {
        // ServerUrl holds a ready reply, so server_url only passes it on.
        m_states->emplace<ServerUrl>(ServerUrl{JsonReply::success("\"https://example.test/\"")});
        m_states->emplace<LoadedPlugins>();
    }

    framework::AppHandle app() {
        // The first call moves m_states into AppShared, leaving m_states empty. After that, state
        // is reached only through app().state<>().
        if (!m_shared) {
            framework::Configuration config;
            config.identifier = "org.holloweskarn.teskan";
            m_shared = std::make_shared<framework::AppShared>(std::move(config), std::move(m_states));
        }
        return framework::AppHandle(m_shared);
    }

    // Dispatches one call; returns whether the dispatcher took it.
    bool call(std::string command, InvokePayload payload, std::shared_ptr<Answer> answer = nullptr) {
        // Without a caller-supplied Answer, a fresh one becomes m_last for resolved() and
        // rejected(). Passing your own Answer leaves m_last unchanged.
        if (!answer) answer = m_last = std::make_shared<Answer>();
        // May run on a queue or task thread, so the fields are set under the Answer's mutex before
        // notifying.
        framework::ReplyHandle reply([answer](JsonReply sent) {
            std::lock_guard lock(answer->mutex);
            answer->answered = true;
            answer->ok = sent.ok;
            answer->json = std::move(sent.json);
            answer->changed.notify_all();
        });
        // The window is always "main" while the web-view label comes from m_webview_label. A
        // mismatched label makes the caller fail the web-view window check.
        framework::WebViewRef webview(app(), "main", m_webview_label, "https://example.test/");
        // Returns false for unknown names, and then the reply handle is never called.
        return dispatch_command(framework::CommandCall{
            framework::InvokeMessage{std::move(webview), std::move(command), std::move(payload), {}},
            std::move(reply),
            {}});
    }
    bool call(std::string command, std::string json = "{}") {
        return call(std::move(command), InvokePayload{InvokePayload::Json, std::move(json)});
    }

    // The last call's answer as ok/rejected JSON text. Queue commands answer from the queue's worker
    // thread, so the answer is waited for.
    std::string resolved() {
        EXPECT_TRUE(m_last->wait() && m_last->ok) << m_last->json;
        return m_last->json;
    }
    std::string rejected() {
        EXPECT_TRUE(m_last->wait() && !m_last->ok) << m_last->json;
        return m_last->json;
    }

    fs::path m_data;
    // Another label than the window's: the caller is not a web-view window.
    std::string m_webview_label = "main";
    std::unique_ptr<framework::StateMap> m_states = std::make_unique<framework::StateMap>();
    std::shared_ptr<framework::AppShared> m_shared;
    std::shared_ptr<Answer> m_last;
};

TEST_F(DispatchTest, DeclinesEveryOtherNameWithoutAnswering) {
    // Near-misses by case or spacing, a plugin-style name and the empty name are all declined.
    for (const char* name :
         {"Server_url", "server_url ", " server_url", "SERVER_URL", "queue", "plugin:fs|open", ""}) {
        EXPECT_FALSE(call(name)) << name;
        // A declined call leaves the reply unused, so the Answer stays unanswered.
        EXPECT_FALSE(m_last->answered) << name;
    }
}

TEST_F(DispatchTest, ServerUrlAnswersTheAcceptedAddress) {
    // Any payload is accepted here, including "null".
    EXPECT_TRUE(call("server_url", "null"));
    EXPECT_EQ(resolved(), "\"https://example.test/\"");
}

class RefusedAddressDispatchTest : public DispatchTest {
    void register_state() override {
        // The refusal is stored as failure JSON, and no LoadedPlugins state is registered.
        m_states->emplace<ServerUrl>(
            ServerUrl{JsonReply::failure(R"("TESKAN_URL must be http(s), not ftp: ftp://\"x\"")")});
    }
};

TEST_F(RefusedAddressDispatchTest, ServerUrlRejectsWithTheMessageAndCapabilitiesReadAllFalse) {
    EXPECT_TRUE(call("server_url"));
    // The stored failure text is passed through unchanged.
    EXPECT_EQ(rejected(), R"("TESKAN_URL must be http(s), not ftp: ftp://\"x\"")");
    // No LoadedPlugins registered: the four plugin members are false.
    EXPECT_TRUE(call("native_capabilities"));
    EXPECT_EQ(resolved(), R"({"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,)"
                          R"("file_picker":false,"notifications":false,"save_file":false,)"
                          R"("barcode_scanner":false,"biometric":false,"app_lock":true})");
}

TEST_F(DispatchTest, CapabilityReportFollowsThePluginFlags) {
    {
        // The guard from lock() is released at the end of this block, before the dispatch reads
        // the flags.
        auto flags = app().state<LoadedPlugins>()->lock();
        flags->notification = true;
        flags->dialog = true;
        flags->fs = false;
    }
    EXPECT_TRUE(call("native_capabilities"));
    EXPECT_EQ(resolved(), R"({"platform":"linux","durable_queue":true,"queue_get":true,"queue_stats":true,)"
                          R"("file_picker":false,"notifications":true,"save_file":false,)"
                          R"("barcode_scanner":false,"biometric":false,"app_lock":true})");
    // Called directly with five flags, the report marks save_file true.
    EXPECT_EQ(capability_report({true, true, true, false, false}).find(R"("save_file":true)") !=
                  std::string::npos,
              true);

    // A writer that unwound while holding the lock leaves flags nobody should trust.
    PanicHook saved = take_panic_hook();
    set_panic_hook([](const PanicInfo&) {});
    // Panicking while the guard is held leaves the flags untrusted. The next report then shows
    // notifications false, even though it was set true above.
    catch_panic([&] {
        auto guard = app().state<LoadedPlugins>()->lock();
        panic("writer failed");
    });
    set_panic_hook(std::move(saved));
    EXPECT_TRUE(call("native_capabilities"));
    EXPECT_NE(resolved().find(R"("notifications":false)"), std::string::npos);
}

TEST_F(DispatchTest, ArgumentErrorsRejectBeforeTheCommandRuns) {
    struct Case {
        const char* command;
        const char* payload;
        const char* rejection;
    } cases[] = {
        {"queue_put", R"({"payload":"x"})",
         "invalid args `key` for command `queue_put`: command queue_put missing required key key"},
        {"queue_put", R"({"key":5,"kind":7})",
         "invalid args `key` for command `queue_put`: invalid type: integer `5`, expected a string"},
        {"queue_put", R"({"key":"a","kind":"t","payload":[256]})",
         "invalid args `payload` for command `queue_put`: invalid value: integer `256`, expected u8"},
        {"queue_put", R"({"key":"a","kind":"t","payload":[-1]})",
         "invalid args `payload` for command `queue_put`: invalid value: integer `-1`, expected u8"},
        {"queue_put", R"({"key":"a","kind":"t","payload":[1.5]})",
         "invalid args `payload` for command `queue_put`: invalid type: floating point `1.5`, expected u8"},
        {"queue_put", R"({"key":"a","kind":"t","payload":"abc"})",
         "invalid args `payload` for command `queue_put`: invalid type: string \"abc\", expected a sequence"},
        {"queue_list", R"({"kind":5})",
         "invalid args `kind` for command `queue_list`: invalid type: integer `5`, expected a string"},
        {"queue_get", "[]",
         "invalid args `key` for command `queue_get`: command queue_get missing required key key"},
        {"queue_remove", R"({"key":null})",
         "invalid args `key` for command `queue_remove`: invalid type: null, expected a string"},
        {"report_probe", "{}",
         "invalid args `result` for command `report_probe`: command report_probe missing required key "
         "result"},
    };
    // Each rejection is the message written as a JSON string.
    for (const auto& c : cases) {
        EXPECT_TRUE(call(c.command, c.payload));
        EXPECT_EQ(rejected(), json_string(c.rejection)) << c.command << " " << c.payload;
    }
    // SetUp removed m_data and nothing created it again, so its absence shows that no queue
    // command reached the disk.
    EXPECT_FALSE(fs::exists(m_data)) << "no command ran";

    // A bytes payload has no keys to read, so even the first required key is rejected.
    EXPECT_TRUE(call("queue_put", InvokePayload{InvokePayload::Bytes, "raw"}));
    EXPECT_EQ(rejected(), json_string("invalid args `key` for command `queue_put`: command queue_put "
                                      "expected a value for key key but the IPC call used a bytes payload"));
}

TEST_F(DispatchTest, QueueCommandsReachTheQueue) {
    EXPECT_TRUE(call("queue_put", R"({"key":"job-1","kind":"note","payload":[1,2,255]})"));
    EXPECT_EQ(resolved(), "null");
    // Key order inside the arguments object does not matter.
    EXPECT_TRUE(call("queue_put", R"({"payload":[],"kind":"photo","key":"a"})"));
    EXPECT_EQ(resolved(), "null");

    EXPECT_TRUE(call("queue_get", R"({"key":"job-1"})"));
    EXPECT_EQ(resolved(), R"({"key":"job-1","kind":"note","payload":[1,2,255]})");
    EXPECT_TRUE(call("queue_get", R"({"key":"missing"})"));
    EXPECT_EQ(resolved(), "null");

    // No kind, a null kind, a null payload and an array payload all list every entry, sorted by
    // key so that "a" comes before "job-1".
    for (const char* all : {"{}", R"({"kind":null})", "null", "[]"}) {
        EXPECT_TRUE(call("queue_list", all));
        EXPECT_EQ(resolved(), R"([{"key":"a","kind":"photo","payload":[]},)"
                              R"({"key":"job-1","kind":"note","payload":[1,2,255]}])")
            << all;
    }
    EXPECT_TRUE(call("queue_list", R"({"kind":"note"})"));
    EXPECT_EQ(resolved(), R"([{"key":"job-1","kind":"note","payload":[1,2,255]}])");
    // An empty kind matches nothing; it does not mean all kinds.
    EXPECT_TRUE(call("queue_list", R"({"kind":""})"));
    EXPECT_EQ(resolved(), "[]");

    EXPECT_TRUE(call("queue_stats"));
    EXPECT_EQ(resolved(), R"({"entries":2,"bytes_used":88})");
    EXPECT_TRUE(call("queue_location"));
    EXPECT_EQ(resolved(), json_string((m_data / "org.holloweskarn.teskan/offline-queue").string()));

    EXPECT_TRUE(call("queue_remove", R"({"key":"job-1"})"));
    EXPECT_EQ(resolved(), "null");
    // "../x" is refused as a key. Only the first character is checked, to confirm the refusal is a
    // JSON string.
    EXPECT_TRUE(call("queue_put", R"({"key":"../x","kind":"note","payload":[]})"));
    EXPECT_EQ(rejected().substr(0, 1), "\"");
}

TEST_F(DispatchTest, QueueCommandsKeepTheirOrderAndLargeWorkLeavesTheCallingThread) {
    // Handed over without waiting: each sees what the calls before it did, as when they ran one by one.
    // A small put or remove may run at once when nothing waits before it; a get, a list, stats and a
    // large put never hold up the calling thread.
    std::string large_payload = "[0";
    for (int i = 1; i < 70000; ++i)
        large_payload += ",1";
    large_payload += "]";
    struct Call {
        const char* command;
        std::string payload;
        bool may_run_here;
    };
    // may_run_here is true only for small puts and removes. Every other call must be answered from
    // another thread.
    const Call calls[] = {
        {"queue_put", R"({"key":"k","kind":"note","payload":[1]})", true},
        {"queue_remove", R"({"key":"k"})", true},
        {"queue_get", R"({"key":"k"})", false},
        {"queue_put", R"({"key":"k","kind":"note","payload":[2]})", true},
        {"queue_put", R"({"key":"big","kind":"note","payload":)" + large_payload + "}", false},
        {"queue_remove", R"({"key":"big"})", true},
        {"queue_put", R"({"key":"j","kind":"note","payload":[3]})", true},
        {"queue_get", R"({"key":"k"})", false},
        {"queue_list", "{}", false},
        {"queue_stats", "{}", false},
    };
    std::vector<std::shared_ptr<Answer>> answers;
    std::mutex mutex;
    // threads[i] records which thread delivered reply i. The vector is shared by several reply
    // threads, hence the mutex.
    std::vector<std::thread::id> threads(std::size(calls));
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        auto answer = std::make_shared<Answer>();
        answers.push_back(answer);
        framework::ReplyHandle reply([answer, i, &mutex, &threads](JsonReply given) {
            {
                std::lock_guard lock(mutex);
                threads[i] = std::this_thread::get_id();
            }
            std::lock_guard lock(answer->mutex);
            answer->answered = true;
            answer->ok = given.ok;
            answer->json = std::move(given.json);
            answer->changed.notify_all();
        });
        // Dispatched back to back without waiting, so only the queue's own ordering keeps the
        // results consistent.
        EXPECT_TRUE(dispatch_command(framework::CommandCall{
            framework::InvokeMessage{framework::WebViewRef(app(), "main", "main", "https://example.test/"),
                                     calls[i].command,
                                     InvokePayload{InvokePayload::Json, calls[i].payload},
                                     {}},
            std::move(reply),
            {}}));
    }
    std::vector<std::string> got;
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer->wait());
        got.push_back(answer->json);
    }
    // The first get sees k removed and returns null. The second get sees payload [2]. The list
    // holds j and k because big was removed. stats counts 2 entries.
    EXPECT_EQ(got, (std::vector<std::string>{"null", "null", "null", "null", "null", "null", "null",
                                             R"({"key":"k","kind":"note","payload":[2]})",
                                             R"([{"key":"j","kind":"note","payload":[3]},)"
                                             R"({"key":"k","kind":"note","payload":[2]}])",
                                             R"({"entries":2,"bytes_used":78})"}));
    std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        // Calls that may run here are not checked, since they may run on either thread.
        if (!calls[i].may_run_here) {
            EXPECT_NE(threads[i], std::this_thread::get_id()) << i << " " << calls[i].command;
        }
    }
}

TEST_F(DispatchTest, PayloadBytesFromTheLaneGiveTheOutcomesOfTheArrayInTheText) {
    // One byte over 40 MiB. The fill pattern varies the bytes, so misplaced data would show in the
    // comparison.
    std::vector<std::uint8_t> large(40u * 1024 * 1024 + 1);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = static_cast<std::uint8_t>(i * 7 + (i >> 13));
    const std::vector<std::vector<std::uint8_t>> payloads = {
        {}, {0}, {255}, {0, 128, 255}, std::vector<std::uint8_t>(large.begin(), large.end() - 1), large};
    for (const auto& bytes : payloads) {
        std::string numbers;
        // Writes the same bytes as the text of a JSON array.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            numbers += i ? "," : "";
            numbers += std::to_string(bytes[i]);
        }
        SCOPED_TRACE(bytes.size());
        EXPECT_TRUE(call("queue_put", R"({"key":"by-text","kind":"photo","payload":[)" + numbers + "]}"));
        std::string by_text = m_last->wait() ? m_last->json : "unanswered";
        // The same bytes arrive through the payload's side lane under the name "payload" instead
        // of inside the JSON text.
        EXPECT_TRUE(call(
            "queue_put",
            InvokePayload{InvokePayload::Json, R"({"key":"by-lane","kind":"photo"})", {{"payload", bytes}}}));
        std::string by_lane = m_last->wait() ? m_last->json : "unanswered";
        EXPECT_EQ(by_lane, by_text);
        // Over the limit, the lane and the text both reject with the same size message.
        if (bytes.size() > 40u * 1024 * 1024) {
            EXPECT_EQ(by_lane, json_string("a queue entry may hold at most 40 MB"));
            continue;
        }
        EXPECT_EQ(by_lane, "null");

        // Read back, the payload comes as bytes to a transport that carries them, and written out in
        // full to one that does not.
        auto carried = std::make_shared<std::optional<framework::BytesReply>>();
        auto done = std::make_shared<Answer>();
        // Only the bytes callback sets answered, so done->wait() succeeds only when the reply
        // comes back as bytes.
        framework::ReplyHandle lane_reply([done](JsonReply given) { done->json = given.json; },
                                          [carried, done](framework::BytesReply reply) {
                                              std::lock_guard lock(done->mutex);
                                              *carried = std::move(reply);
                                              done->answered = true;
                                              done->changed.notify_all();
                                          });
        EXPECT_TRUE(dispatch_command(framework::CommandCall{
            framework::InvokeMessage{framework::WebViewRef(app(), "main", "main", "https://example.test/"),
                                     "queue_get",
                                     InvokePayload{InvokePayload::Json, R"({"key":"by-lane"})"},
                                     {}},
            lane_reply,
            {}}));
        ASSERT_TRUE(done->wait());
        ASSERT_TRUE(*carried);
        ASSERT_EQ((*carried)->parts.size(), 1u);
        // The part's path is a JSON array naming the "payload" key.
        EXPECT_EQ((*carried)->parts[0].path, R"(["payload"])");
        EXPECT_TRUE((*carried)->parts[0].bytes == bytes);
        EXPECT_TRUE(call("queue_get", R"({"key":"by-text"})"));
        std::string text = resolved();
        // The key's value starts at offset 8 of the text reply, after {"key":". Replacing the 7
        // characters of by-text with by-lane must give exactly the JSON that bytes_reply_json
        // builds from the bytes reply.
        EXPECT_TRUE(framework::bytes_reply_json(**carried) == std::string(text).replace(8, 7, "by-lane"));
    }
}

// "../not a key" would be refused by the key rules, so a data-directory message shows that the
// directory check comes first.
TEST_F(DispatchTest, QueueGetWithoutADataDirectoryRejectsBeforeTheKeyRules) {
    // The user changes for good, so the call runs in a process of its own.
    if (test_support::fresh_process_part() == "no-home") {
        // A user with no home: no HOME, no XDG_DATA_HOME and no password entry.
        unsetenv("XDG_DATA_HOME");
        unsetenv("HOME");
        // As root, all three user ids are switched to a non-root id. Exit code 3 means the switch
        // failed, and the parent turns that into a skip.
        if (getuid() == 0 && setresuid(54321, 54321, 54321) != 0) _exit(3);
        if (getuid() == 0) _exit(3);
        call("queue_get", R"({"key":"../not a key"})");
        if (!m_last->wait()) _exit(2);
        const std::string prefix = "\"this platform has no application data directory: ";
        // rfind with position 0 tests whether the reply starts with the prefix. The child exits 0
        // only for a rejection that does.
        _exit(!m_last->ok && m_last->json.rfind(prefix, 0) == 0 ? 0 : 1);
    }
    // The parent runs the "no-home" part in a new process and reads only its exit code.
    const int code = test_support::exit_code(test_support::run_part_in_fresh_process("no-home"));
    if (code == 3) GTEST_SKIP() << "cannot drop to a user without a home";
    EXPECT_EQ(code, 0);
}

TEST_F(DispatchTest, AppLockStatusIsAnsweredByItsTaskLater) {
    // The status task still answers with an empty user, without starting any tool.
    setenv("USER", "", 1); // no tool is started for an empty user
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(call("app_lock_status", InvokePayload{InvokePayload::Json, "{}"}, answer));
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);
    // Only the first 38 characters are compared: available false, method none, and the start of
    // the next key.
    EXPECT_EQ(answer->json.substr(0, 38), R"({"available":false,"method":"none","re)");
}

// The app-lock commands with stand-in fingerprint tools alone on the search path.
class AppLockDispatchTest : public DispatchTest {
  protected:
    // The tool directory sits beside m_data, and PATH is replaced so that only tools written there
    // can be found.
    void SetUp() override {
        DispatchTest::SetUp();
        m_tools = m_data.string() + "-tools";
        fs::create_directories(m_tools);
        if (const char* path = getenv("PATH")) m_saved_path = path;
        setenv("PATH", m_tools.c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", m_saved_path.c_str(), 1);
        fs::remove_all(m_tools);
        DispatchTest::TearDown();
    }

    // A `fprintd-verify` that marks that it ran, then prints `out`; shell built-ins only.
    void write_verify_tool(const std::string& out) {
        const fs::path tool = m_tools / "fprintd-verify";
        // The script creates the ran mark and then prints out. out sits inside single quotes, so
        // it must not contain one.
        std::ofstream(tool) << "#!/bin/sh\n: > '" << ran_mark().string() << "'\nprintf '%s\\n' '" << out
                            << "'\n";
        // owner_all gives the owner execute permission, so the script can run from PATH.
        fs::permissions(tool, fs::perms::owner_all);
    }
    fs::path ran_mark() const { return m_tools / "ran"; }
    void remove_verify_tool() { fs::remove(m_tools / "fprintd-verify"); }

    // Dispatches the call and waits for the task's answer.
    std::shared_ptr<Answer> call_and_wait(const std::string& command, InvokePayload payload) {
        auto answer = std::make_shared<Answer>();
        EXPECT_TRUE(call(command, std::move(payload), answer));
        EXPECT_TRUE(answer->wait()) << command;
        return answer;
    }

  private:
    fs::path m_tools;
    std::string m_saved_path;
};

// The task checks the caller first, then `reason`; only then does the tool run.
TEST_F(AppLockDispatchTest, AuthenticateChecksCallerThenReasonThenVerifies) {
    const InvokePayload with_reason{InvokePayload::Json, R"({"reason":"Unlock the register"})"};
    const std::string prefix = "\"invalid args `reason` for command `app_lock_authenticate`: ";
    struct Case {
        const char* what;
        const char* webview;
        InvokePayload payload;
        const char* tool_prints;
        bool ok;
        std::string json;
        bool tool_runs;
    };
    // The caller check comes before the arguments, so the "other" label fails even with no reason.
    // Argument errors stop before the tool runs. Once the tool runs, its printed verdict alone
    // decides true or false, even for an empty or 100000-character reason.
    const Case cases[] = {
        {"caller checked before the argument",
         "other",
         {InvokePayload::Json, "{}"},
         "verify-match",
         false,
         "\"current webview is not a webview window\"",
         false},
        {"reason missing",
         "main",
         {InvokePayload::Json, "{}"},
         "verify-match",
         false,
         prefix + "command app_lock_authenticate missing required key reason\"",
         false},
        {"reason not text",
         "main",
         {InvokePayload::Json, R"({"reason":5})"},
         "verify-match",
         false,
         prefix + "invalid type: integer `5`, expected a string\"",
         false},
        {"bytes payload",
         "main",
         {InvokePayload::Bytes, "\x01\x02"},
         "verify-match",
         false,
         prefix +
             "command app_lock_authenticate expected a value for key reason but the IPC call used a bytes "
             "payload\"",
         false},
        {"match", "main", with_reason, "Verify result: verify-match (done)", true, "true", true},
        {"empty reason, no match",
         "main",
         {InvokePayload::Json, R"({"reason":""})"},
         "Verify result: verify-no-match (done)",
         true,
         "false",
         true},
        {"long reason, no match",
         "main",
         {InvokePayload::Json, R"({"reason":")" + std::string(100'000, 'r') + "\"}"},
         "Verify result: verify-no-match (done)",
         true,
         "false",
         true},
    };
    for (const auto& c : cases) {
        // Removed before each case, so a mark left by an earlier case cannot count.
        fs::remove(ran_mark());
        write_verify_tool(c.tool_prints);
        m_webview_label = c.webview;
        auto answer = call_and_wait("app_lock_authenticate", c.payload);
        EXPECT_EQ(answer->ok, c.ok) << c.what;
        EXPECT_EQ(answer->json, c.json) << c.what;
        EXPECT_EQ(fs::exists(ran_mark()), c.tool_runs) << c.what;
    }

    // With no tool on the search path, authentication is refused with the unavailable text.
    remove_verify_tool();
    m_webview_label = "main";
    auto answer = call_and_wait("app_lock_authenticate", with_reason);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, json_string(app_lock::unavailable_text));
}

TEST(ProbeExitCode, OnlyAViableVerdictEndsWithZero) {
    // The code is zero only when "__verdict":"VIABLE" appears anywhere in the text, with at most
    // one space after the colon, even when the rest is not JSON. Two spaces, a newline, lower case
    // or another verdict all give 1.
    const std::pair<std::string_view, int> cases[] = {
        {R"({"a":1,"__verdict":"VIABLE"})", 0},
        {R"({"__verdict": "VIABLE"})", 0},
        {R"(not json but "__verdict":"VIABLE" inside)", 0},
        {R"({"__verdict":"NOT VIABLE"})", 1},
        {R"({"__verdict":  "VIABLE"})", 1},
        {"{\"__verdict\":\n\"VIABLE\"}", 1},
        {R"({"__verdict":"viable"})", 1},
        {"", 1},
    };
    for (auto [report, code] : cases)
        EXPECT_EQ(probe_exit_code(report), code) << report;
}

TEST_F(DispatchTest, ReportProbePrintsTheReportAndExitsWithTheVerdict) {
    struct Case {
        const char* payload;
        const char* printed;
        int code;
    } cases[] = {
        {R"({"result":"{\"__verdict\":\"NOT VIABLE\"}"})", "{\"__verdict\":\"NOT VIABLE\"}\n", 1},
        {R"({"result":"{\"x\":[],\"__verdict\":\"VIABLE\"}"})", "{\"x\":[],\"__verdict\":\"VIABLE\"}\n", 0},
        {R"({"result":"plain \"__verdict\": \"VIABLE\""})", "plain \"__verdict\": \"VIABLE\"\n", 0},
    };
    // report_probe ends the process: each call runs in a process of its own, given the case's index
    // and the file for its standard output.
    if (test_support::fresh_process_part() == "report_probe") {
        const char* index_text = std::getenv("TESKAN_TEST_CASE");
        const char* out = std::getenv("TESKAN_TEST_STDOUT");
        // A missing index becomes the case count, which the next check rejects.
        const std::size_t index = index_text ? std::strtoul(index_text, nullptr, 10) : std::size(cases);
        // Exit 99 marks a broken setup in the child. Exit 98 marks report_probe returning instead
        // of ending the process.
        if (index >= std::size(cases) || !out || !freopen(out, "w", stdout)) _exit(99);
        call("report_probe", cases[index].payload);
        _exit(98); // report_probe must not return
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        fs::path out = m_data.string() + ".stdout";
        // Runs one case per child process, passing the case index and the output file through the
        // environment.
        const int status = test_support::run_part_in_fresh_process(
            "report_probe", {{"TESKAN_TEST_CASE", std::to_string(i)}, {"TESKAN_TEST_STDOUT", out.string()}});
        // The child must end through a normal exit, not a signal, before its exit code can be
        // read.
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code) << c.payload;
        std::ifstream in(out);
        std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, c.printed);
        // Removed after each case, since every child writes to the same path.
        fs::remove(out);
    }
}

} // namespace
} // namespace teskan::shell
