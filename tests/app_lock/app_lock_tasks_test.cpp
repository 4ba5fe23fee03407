#include "app_lock/app_lock_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/panic.h"
#include "fake_tools.h"
#include "runtime/runtime.h"

namespace teskan::app_lock {
namespace {

using namespace std::chrono_literals;
using framework::ipc::InvokePayload;

// A safety net so that a starved call fails the test instead of hanging it; never a measurement.
constexpr auto patience = 60s;

// What the page would have received, waitable from the test thread.
struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
    bool ok = false;
    std::string json;

    bool wait() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, patience, [&] { return answered; });
    }
};

framework::ReplyHandle recording_reply(const std::shared_ptr<Answer>& answer) {
    return framework::ReplyHandle([answer](bool ok, std::string json) {
        std::lock_guard lock(answer->mutex);
        answer->answered = true;
        answer->ok = ok;
        answer->json = std::move(json);
        answer->changed.notify_all();
    });
}

// Polls a condition that nothing signals (a tool has started), up to the patience.
bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

framework::CommandCall authenticate_call(std::string window, std::string webview, InvokePayload payload,
                                         framework::ReplyHandle reply) {
    framework::WebViewRef caller(framework::AppHandle(nullptr), std::move(window), std::move(webview),
                                 "https://app.example/lock");
    return {{std::move(caller), "app_lock_authenticate", std::move(payload), {}}, std::move(reply), {}};
}

runtime::RuntimeOptions two_workers() {
    runtime::RuntimeOptions options;
    options.worker_threads = 2;
    return options;
}

std::atomic<int> steps_run{0};
std::atomic<long long> time_limit_seen_ms{0};

VerifyOutcome verify_matches(std::chrono::milliseconds limit) {
    ++steps_run;
    time_limit_seen_ms = limit.count();
    return true;
}
VerifyOutcome verify_fails(std::chrono::milliseconds) {
    return ++steps_run, false;
}
VerifyOutcome verify_cannot_start(std::chrono::milliseconds) {
    return ++steps_run, Err(std::string(unavailable_text));
}
VerifyOutcome verify_panics(std::chrono::milliseconds) {
    ++steps_run;
    panic("pipe \"out\" broke\n");
}
AppLockStatusRecord status_panics() {
    panic("pipe \"out\" broke\n");
}

// Step panics are expected here; keep them out of the test log.
class AppLockTasks : public testing::FakeTools {
  protected:
    void SetUp() override {
        FakeTools::SetUp();
        m_saved_hook = take_panic_hook();
        set_panic_hook([](const PanicInfo&) {});
        steps_run = 0;
    }
    void TearDown() override {
        set_panic_hook(std::move(m_saved_hook));
        FakeTools::TearDown();
    }

    runtime::Runtime m_runtime{two_workers()};

  private:
    PanicHook m_saved_hook;
};

TEST_F(AppLockTasks, StatusResolvesWithTheToolsAnswer) {
    write_tool("fprintd-list", "echo '  - #0: right-index-finger'");
    auto answer = std::make_shared<Answer>();
    ASSERT_TRUE(m_runtime.spawn(app_lock_status(recording_reply(answer))).join());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->json, R"({"available":true,"method":"fingerprint","reason":null})");
}

TEST_F(AppLockTasks, StatusOfAPanickedStepStillResolves) {
    auto answer = std::make_shared<Answer>();
    ASSERT_TRUE(m_runtime.spawn(app_lock_status(recording_reply(answer), status_panics)).join());
    EXPECT_TRUE(answer->ok);
    EXPECT_TRUE(answer->json.starts_with(
        R"({"available":false,"method":"none","reason":"The check could not run: task )"))
        << answer->json;
    EXPECT_TRUE(answer->json.ends_with(R"( panicked with message \"pipe \\\"out\\\" broke\\n\""})"))
        << answer->json;
}

TEST_F(AppLockTasks, AuthenticateChecksCallerThenReasonThenVerifies) {
    const InvokePayload with_reason{InvokePayload::Json, R"({"reason":"Unlock the register"})"};
    const std::string long_reason(100'000, 'r');
    const std::string prefix = "\"invalid args `reason` for command `app_lock_authenticate`: ";
    struct Case {
        const char* what;
        const char* window;
        InvokePayload payload;
        VerifyStep step;
        bool ok;
        std::string json;
        bool step_runs;
    };
    const Case cases[] = {
        {"caller checked before the argument",
         "main",
         {InvokePayload::Json, "{}"},
         verify_matches,
         false,
         "\"current webview is not a webview window\"",
         false},
        {"reason missing",
         "lock",
         {InvokePayload::Json, "{}"},
         verify_matches,
         false,
         prefix + "command app_lock_authenticate missing required key reason\"",
         false},
        {"reason not text",
         "lock",
         {InvokePayload::Json, R"({"reason":5})"},
         verify_matches,
         false,
         prefix + "invalid type: integer `5`, expected a string\"",
         false},
        {"bytes payload",
         "lock",
         {InvokePayload::Bytes, "\x01\x02"},
         verify_matches,
         false,
         prefix +
             "command app_lock_authenticate expected a value for key reason but the IPC call used a bytes "
             "payload\"",
         false},
        {"match", "lock", with_reason, verify_matches, true, "true", true},
        {"empty reason, no match",
         "lock",
         {InvokePayload::Json, R"({"reason":""})"},
         verify_fails,
         true,
         "false",
         true},
        {"long reason, no match",
         "lock",
         {InvokePayload::Json, R"({"reason":")" + long_reason + "\"}"},
         verify_fails,
         true,
         "false",
         true},
        {"tool cannot start", "lock", with_reason, verify_cannot_start, false,
         "\"" + std::string(unavailable_text) + "\"", true},
    };
    for (const auto& c : cases) {
        steps_run = 0;
        auto answer = std::make_shared<Answer>();
        // The web view "lock" in a window "lock" belongs to a web-view window; in window "main" it does not.
        auto call = authenticate_call(c.window, "lock", c.payload, recording_reply(answer));
        ASSERT_TRUE(m_runtime.spawn(app_lock_authenticate(std::move(call), c.step)).join()) << c.what;
        EXPECT_TRUE(answer->answered) << c.what;
        EXPECT_EQ(answer->ok, c.ok) << c.what;
        EXPECT_EQ(answer->json, c.json) << c.what;
        EXPECT_EQ(steps_run > 0, c.step_runs) << c.what;
    }
}

TEST_F(AppLockTasks, AuthenticateGivesTheStepTheFullTimeLimit) {
    auto answer = std::make_shared<Answer>();
    auto call = authenticate_call("main", "main", {InvokePayload::Json, R"({"reason":"x"})"},
                                  recording_reply(answer));
    ASSERT_TRUE(m_runtime.spawn(app_lock_authenticate(std::move(call), verify_matches)).join());
    EXPECT_EQ(time_limit_seen_ms, 60'000);
}

TEST_F(AppLockTasks, AuthenticateRejectsWhenTheStepPanicked) {
    auto answer = std::make_shared<Answer>();
    auto call = authenticate_call("main", "main", {InvokePayload::Json, R"({"reason":"x"})"},
                                  recording_reply(answer));
    ASSERT_TRUE(m_runtime.spawn(app_lock_authenticate(std::move(call), verify_panics)).join());
    EXPECT_FALSE(answer->ok);
    EXPECT_TRUE(answer->json.starts_with("\"The prompt could not run: task ")) << answer->json;
    EXPECT_TRUE(answer->json.ends_with(R"( panicked with message \"pipe \\\"out\\\" broke\\n\"")"))
        << answer->json;
}

// The status tool has no time limit. Runs that hang must neither wait for one another nor keep later
// calls from getting a thread, even when they outnumber the threads the blocking pool may start.
TEST_F(AppLockTasks, HungStatusRunsDoNotStarveLaterCalls) {
    constexpr int hung_runs = 4;
    runtime::RuntimeOptions options = two_workers();
    options.blocking.max_threads = 2;
    runtime::Runtime runtime(std::move(options));

    const std::string dir = file("").string();
    write_tool("fprintd-list", "touch '" + dir + "started.'$$\n" + "[ -e '" + dir +
                                   "hang' ] && exec sleep 1000\n" + "echo '  - #0: right-thumb'");
    auto started_runs = [&] {
        std::vector<int> pids;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("started."))
                pids.push_back(std::stoi(entry.path().extension().string().substr(1)));
        return pids;
    };

    std::ofstream(file("hang")).close();
    std::vector<std::shared_ptr<Answer>> hung;
    for (int i = 0; i < hung_runs; ++i) {
        hung.push_back(std::make_shared<Answer>());
        runtime.spawn(app_lock_status(recording_reply(hung.back())));
    }
    EXPECT_TRUE(eventually([&] { return started_runs().size() == hung_runs; }));
    const std::vector<int> hung_pids = started_runs();
    std::filesystem::remove(file("hang"));

    auto status = std::make_shared<Answer>();
    runtime.spawn(app_lock_status(recording_reply(status)));
    auto verify = std::make_shared<Answer>();
    runtime.spawn(
        app_lock_authenticate(authenticate_call("main", "main", {InvokePayload::Json, R"({"reason":"x"})"},
                                                recording_reply(verify)),
                              verify_matches));
    const bool status_answered = status->wait();
    const bool verify_answered = verify->wait();

    // Let the hung runs go, so that the runtime can wind down.
    for (int pid : hung_pids)
        ::kill(pid, SIGKILL);
    for (const auto& answer : hung)
        EXPECT_TRUE(answer->wait());

    ASSERT_TRUE(status_answered);
    EXPECT_EQ(status->json, R"({"available":true,"method":"fingerprint","reason":null})");
    ASSERT_TRUE(verify_answered);
    EXPECT_EQ(verify->json, "true");
}

// Without a thread for the step there is nothing to answer with: the task itself panics.
TEST_F(AppLockTasks, NoThreadForTheStepLeavesTheCallUnanswered) {
    runtime::RuntimeOptions options = two_workers();
    options.blocking.start_thread = [](ThreadOptions, std::function<void()>) -> Result<Thread, int> {
        return Err(EAGAIN);
    };
    runtime::Runtime starved(std::move(options));

    auto status_answer = std::make_shared<Answer>();
    auto status = starved.spawn(app_lock_status(recording_reply(status_answer))).join();
    ASSERT_FALSE(status);
    ASSERT_TRUE(status.error().message);
    EXPECT_TRUE(status.error().message->starts_with("OS can't spawn worker thread: "))
        << *status.error().message;
    EXPECT_FALSE(status_answer->answered);

    auto verify_answer = std::make_shared<Answer>();
    auto call = authenticate_call("main", "main", {InvokePayload::Json, R"({"reason":"x"})"},
                                  recording_reply(verify_answer));
    EXPECT_FALSE(starved.spawn(app_lock_authenticate(std::move(call), verify_matches)).join());
    EXPECT_FALSE(verify_answer->answered);
    EXPECT_EQ(steps_run, 0);
}

} // namespace
} // namespace teskan::app_lock
