/*
 * Runs the app-lock status and authenticate tasks on a real runtime, with scripted tools and step
 * functions defined here. Each step function counts its runs in steps_run, which the fixture
 * resets, so a test can tell whether the blocking step ran and how often. Tests either block on a
 * task, or spawn it detached through answer_of and wait on an Answer from the test thread. The
 * fixture silences the panic hook for each test and restores the saved hook afterwards, since
 * several steps panic.
 */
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
#include <optional>

#include "base/panic.h"
#include "fake_tools.h"
#include "runtime/runtime.h"
#include "support/patience.h"

namespace teskan::app_lock {
namespace {

using namespace std::chrono_literals;
using test_support::patience;
using testing::eventually;

// The answer a task ends with, waitable from the test thread.
class Answer {
  public:
    void set(JsonReply reply) {
        std::lock_guard lock(m_mutex);
        m_reply = std::move(reply);
        m_changed.notify_all();
    }
    // The answer, or nothing when none came within the patience.
    std::optional<JsonReply> wait() {
        std::unique_lock lock(m_mutex);
        // The predicate guards against spurious wake-ups and returns at once if the answer came
        // before the wait. On timeout m_reply is still empty and is returned as nothing.
        m_changed.wait_for(lock, patience(), [&] { return m_reply.has_value(); });
        return m_reply;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<JsonReply> m_reply;
};

// Runs the task detached, as the dispatcher does, and records its answer.
std::shared_ptr<Answer> answer_of(runtime::Runtime& runtime, runtime::Task<JsonReply> task) {
    // The Answer is shared with the spawned coroutine, so it stays alive whichever side finishes
    // last.
    auto answer = std::make_shared<Answer>();
    runtime.spawn([answer, task = std::move(task)]() mutable -> runtime::Task<void> {
        answer->set(co_await std::move(task));
    });
    return answer;
}

runtime::RuntimeOptions two_workers() {
    runtime::RuntimeOptions options;
    options.worker_threads = 2;
    return options;
}

// Atomic because the steps run on the runtime's threads while the test thread reads these values.
std::atomic<int> steps_run{0};
std::atomic<long long> time_limit_seen_ms{0};

VerifyOutcome verify_matches(std::chrono::milliseconds limit) {
    ++steps_run;
    // Records the limit the task passed, for AuthenticateGivesTheStepTheFullTimeLimit to check.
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
    // The quote and newline test escaping twice. The failed-step text quotes the message as "pipe
    // \"out\" broke\n", and the JSON reply escapes that again to \"pipe \\\"out\\\" broke\\n\".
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
        // Saves whatever hook was in force before silencing it, so TearDown puts back that hook
        // and not a default.
        m_saved_hook = take_panic_hook();
        set_panic_hook([](const PanicInfo&) {});
        steps_run = 0;
    }
    void TearDown() override {
        set_panic_hook(std::move(m_saved_hook));
        FakeTools::TearDown();
    }

    // Every test but the last two runs its tasks on this runtime; those two build their own with
    // different blocking-pool options.
    runtime::Runtime m_runtime{two_workers()};

  private:
    PanicHook m_saved_hook;
};

TEST_F(AppLockTasks, StatusResolvesWithTheToolsAnswer) {
    write_tool("fprintd-list", "echo '  - #0: right-index-finger'");
    auto answer = m_runtime.block_on(app_lock_status());
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, JsonReply::success(R"({"available":true,"method":"fingerprint","reason":null})"));
}

TEST_F(AppLockTasks, StatusOfAPanickedStepStillResolves) {
    auto answer = m_runtime.block_on(app_lock_status(status_panics));
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
    // The task number differs from run to run, so only the text around it is checked.
    EXPECT_TRUE(answer->json.starts_with(
        R"({"available":false,"method":"none","reason":"The check could not run: task )"))
        << answer->json;
    EXPECT_TRUE(answer->json.ends_with(R"( panicked with message \"pipe \\\"out\\\" broke\\n\""})"))
        << answer->json;
}

TEST_F(AppLockTasks, AuthenticateAnswersWithTheStepsVerdict) {
    struct Case {
        const char* what;
        VerifyStep step;
        JsonReply expected;
    };
    const Case cases[] = {
        {"match", verify_matches, JsonReply::success("true")},
        {"no match", verify_fails, JsonReply::success("false")},
        {"tool cannot start", verify_cannot_start,
         JsonReply::failure("\"" + std::string(unavailable_text) + "\"")},
    };
    for (const auto& c : cases) {
        // Reset per case, so each case proves that its own step ran exactly once.
        steps_run = 0;
        auto answer = m_runtime.block_on(app_lock_authenticate(c.step));
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(*answer, c.expected) << c.what;
        EXPECT_EQ(steps_run, 1) << c.what;
    }
}

TEST_F(AppLockTasks, AuthenticateGivesTheStepTheFullTimeLimit) {
    ASSERT_TRUE(m_runtime.block_on(app_lock_authenticate(verify_matches)));
    // 60'000 ms is the limit the task hands to the step.
    EXPECT_EQ(time_limit_seen_ms, 60'000);
}

TEST_F(AppLockTasks, AuthenticateRejectsWhenTheStepPanicked) {
    auto answer = m_runtime.block_on(app_lock_authenticate(verify_panics));
    ASSERT_TRUE(answer);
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
    // Four hung runs are set against a pool that may start at most two threads.
    options.blocking.max_threads = 2;
    runtime::Runtime runtime(std::move(options));

    const std::string dir = file("").string();
    // Each run marks its start with a file named for its shell pid. exec makes sleep take over
    // that pid, so killing the pid later ends the hung run itself. Without the hang file, a run
    // lists a finger and exits.
    write_tool("fprintd-list", "touch '" + dir + "started.'$$\n" + "[ -e '" + dir +
                                   "hang' ] && exec sleep 1000\n" + "echo '  - #0: right-thumb'");
    auto started_runs = [&] {
        std::vector<int> pids;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().filename().string().starts_with("started."))
                pids.push_back(std::stoi(entry.path().extension().string().substr(1)));
        return pids;
    };

    // The hang file exists before any run starts, so all four runs hang.
    std::ofstream(file("hang")).close();
    std::vector<std::shared_ptr<Answer>> hung;
    for (int i = 0; i < hung_runs; ++i)
        hung.push_back(answer_of(runtime, app_lock_status()));
    // All four runs must start even though the pool may start only two threads.
    EXPECT_TRUE(eventually([&] { return started_runs().size() == hung_runs; }));
    const std::vector<int> hung_pids = started_runs();
    // Removing the file lets the later runs, unlike the hung ones, list a finger and exit.
    std::filesystem::remove(file("hang"));

    auto status = answer_of(runtime, app_lock_status());
    auto verify = answer_of(runtime, app_lock_authenticate(verify_matches));
    // Both calls are made while four runs still hang, and each must answer within the patience.
    const std::optional<JsonReply> status_answer = status->wait();
    const std::optional<JsonReply> verify_answer = verify->wait();

    // Let the hung runs go, so that the runtime can wind down.
    for (int pid : hung_pids)
        ::kill(pid, SIGKILL);
    for (const auto& answer : hung)
        EXPECT_TRUE(answer->wait());

    EXPECT_EQ(status_answer,
              JsonReply::success(R"({"available":true,"method":"fingerprint","reason":null})"));
    EXPECT_EQ(verify_answer, JsonReply::success("true"));
}

// Without a thread for the step there is nothing to answer with: the task itself panics.
TEST_F(AppLockTasks, NoThreadForTheStepLeavesTheCallUnanswered) {
    runtime::RuntimeOptions options = two_workers();
    // Every attempt to start a blocking thread fails with EAGAIN.
    options.blocking.start_thread = [](ThreadOptions, std::function<void()>) -> Result<Thread, int> {
        return Err(EAGAIN);
    };
    runtime::Runtime starved(std::move(options));

    auto status = starved.block_on(app_lock_status());
    // The task's own result is an error carrying the panic message, not a reply.
    ASSERT_FALSE(status);
    ASSERT_TRUE(status.error().message);
    EXPECT_TRUE(status.error().message->starts_with("OS can't spawn worker thread: "))
        << *status.error().message;

    auto verify = starved.block_on(app_lock_authenticate(verify_matches));
    ASSERT_FALSE(verify);
    ASSERT_TRUE(verify.error().message);
    EXPECT_TRUE(verify.error().message->starts_with("OS can't spawn worker thread: "))
        << *verify.error().message;
    // Neither verify step ran, since no thread was ever started for it.
    EXPECT_EQ(steps_run, 0);
}

} // namespace
} // namespace teskan::app_lock
