/*
 * Tests spawn_blocking, which hands a closure to the runtime's blocking pool and gives back
 * something a coroutine can await. The await yields a result that holds either the closure's value
 * or an error whose describe() text reports a panic. The tests cover four things: the job sees its
 * own runtime; panics are reported to the hook on the pool thread; waiting tasks give their
 * runtime worker back; and a thread that fails to start panics the task that asked for it. Each
 * test builds its own Runtime through testing_support::runtime_options, sometimes with
 * pool_options that cap the pool's threads or replace the thread starter. PanicRecorder keeps each
 * hook report together with the name of the thread it ran on.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <cerrno>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "support.h"

namespace teskan::runtime {
namespace {

using testing_support::Gate;
using testing_support::PanicRecorder;

TEST(SpawnBlocking, TaskGetsTheJobsValueAndRunsOnItsOwnRuntime) {
    // Two runtime workers. The job runs on a pool thread, yet Runtime::current() there must still
    // name this runtime.
    Runtime runtime(testing_support::runtime_options(2));
    Runtime* job_runtime = nullptr;
    auto outcome = runtime.block_on([&]() -> Task<std::string> {
        auto value = co_await spawn_blocking([&] {
            // Written on the pool thread and read only after block_on has returned, when the
            // awaited job has already finished.
            job_runtime = Runtime::current();
            return std::string("from the pool");
        });
        // Returning the error's description instead of a bare failure puts the cause into the
        // EXPECT_EQ mismatch message.
        co_return value ? *value : value.error().describe();
    });
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, "from the pool");
    EXPECT_EQ(job_runtime, &runtime);
}

// One parameter case. body is the job that panics or throws, expected_after_id is the describe()
// text that follows "task N", and reported is the raw message the hook receives.
struct PanickingJob {
    const char* name;
    std::function<void()> body;
    std::string expected_after_id; // the description after "task N"
    std::string reported;          // what the panic hook was given

    // Lets gtest print a case by its name instead of dumping the struct's bytes.
    friend void PrintTo(const PanickingJob& c, std::ostream* os) { *os << c.name; }
};

class SpawnBlockingPanic : public testing::TestWithParam<PanickingJob> {};

TEST_P(SpawnBlockingPanic, AwaiterGetsTheDescriptionAndTheHookRanOnThePoolThread) {
    PanicRecorder recorder;
    Runtime runtime(testing_support::runtime_options(2));
    TaskId job_id = 0;
    auto outcome = runtime.block_on([&]() -> Task<std::string> {
        // The handle is kept before it is awaited, so its id can build the expected "task N"
        // prefix.
        auto job = spawn_blocking(GetParam().body);
        job_id = job.id();
        auto result = co_await job;
        co_return result ? std::string("no error") : result.error().describe();
    });
    ASSERT_TRUE(outcome);
    // For id 5 and the first case this is "task 5 panicked with message" followed by the quoted
    // text. Quotes, backslashes and the newline are escaped here, while the hook receives the
    // unescaped text.
    EXPECT_EQ(*outcome, "task " + std::to_string(job_id) + GetParam().expected_after_id);
    auto reports = recorder.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, GetParam().reported);
    // The thread name recorded when the hook ran shows that the report came from the pool thread,
    // not from the awaiting runtime worker.
    EXPECT_EQ(reports[0].thread, "blocking-worker");
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, SpawnBlockingPanic,
    testing::Values(PanickingJob{"text_with_quote_backslash_newline",
                                 [] { panic("can't read \"out\"\\pipe\nnow"); },
                                 " panicked with message \"can't read \\\"out\\\"\\\\pipe\\nnow\"",
                                 "can't read \"out\"\\pipe\nnow"},
                    PanickingJob{"non_text_payload",
                                 [] {
                                     // A payload with no text. describe() then ends at "
                                     // panicked", and the recorder stores "(none)".
                                     panic_with_payload(std::vector<int>{1, 2});
                                 },
                                 " panicked", "(none)"},
                    PanickingJob{"other_exception", [] { throw std::runtime_error("broken"); },
                                 " panicked with message \"broken\"", "broken"}),
    [](const auto& test) { return std::string(test.param.name); });

// Tasks far outnumber the workers, and every job waits until all of them are inside the pool at once:
// that can only happen if a task waiting for its job gives its worker back.
TEST(SpawnBlocking, WaitingTasksDoNotHoldWorkers) {
    // 200 tasks and only 2 workers. The gate opens only once all 200 jobs are inside it, so a task
    // that kept its worker while waiting would starve the rest until the patience ran out.
    constexpr int tasks = 200;
    Runtime runtime(testing_support::runtime_options(2));
    Gate all_inside(tasks);
    std::vector<JoinHandle<bool>> handles;
    for (int i = 0; i < tasks; ++i) {
        handles.push_back(runtime.spawn([&]() -> Task<bool> {
            // arrive_and_wait returns false once the gate has broken, so a fault makes the count
            // below fall short instead of hanging the test.
            auto met = co_await spawn_blocking([&] { return all_inside.arrive_and_wait(); });
            co_return met ? *met : false;
        }));
    }
    int met_everyone = 0;
    for (auto& handle : handles) {
        auto outcome = handle.join();
        // Counts tasks that joined cleanly and whose job saw the gate open. The bool adds as 0 or
        // 1.
        met_everyone += outcome && *outcome;
    }
    EXPECT_EQ(met_everyone, tasks);
}

// With a limit of one thread, jobs that do not end until the test lets them go still run side by side
// on threads of their own, and a later job still gets the pool's one thread meanwhile.
TEST(SpawnBlocking, UnboundedJobsLeaveThePoolsThreadsToOthers) {
    constexpr int held_jobs = 4;
    // The normal thread starter, but the pool may hold only one thread.
    Runtime runtime(testing_support::runtime_options(2, testing_support::pool_options(spawn_thread, 1)));
    Gate hold;
    std::vector<JoinHandle<bool>> held;
    for (int i = 0; i < held_jobs; ++i)
        held.push_back(runtime.spawn_blocking_unbounded([&] { return hold.arrive_and_wait(); }));
    // All four jobs running at once is more than a one-thread pool could hold, so each must have
    // its own thread.
    ASSERT_TRUE(hold.wait_for_arrivals(held_jobs));

    // Runs while the four are still held. If they had taken the pool's one thread, this would
    // finish only after their patience expired, and the checks below would fail.
    auto later = runtime.block_on([]() -> Task<int> {
        auto value = co_await spawn_blocking([] { return 7; });
        co_return value ? *value : -1;
    });
    // Checked after the later job has finished, showing the held jobs are still inside the gate.
    for (auto& handle : held)
        EXPECT_FALSE(handle.is_finished());
    hold.open();
    ASSERT_TRUE(later);
    EXPECT_EQ(*later, 7);
    for (auto& handle : held) {
        auto outcome = handle.join();
        EXPECT_TRUE(outcome && *outcome);
    }
}

// name is used only for printing. error is the errno value the failing starter returns.
struct ThreadError {
    const char* name;
    int error;

    friend void PrintTo(const ThreadError& c, std::ostream* os) { *os << c.name; }
};

class ThreadStartFailure : public testing::TestWithParam<ThreadError> {};

TEST_P(ThreadStartFailure, AskingTaskPanicsWithTheCause) {
    const int error = GetParam().error;
    PanicRecorder recorder;
    std::atomic<bool> job_ran{false};
    // A thread starter that never starts a thread and always returns the errno as its error.
    auto fail = [error](ThreadOptions, std::function<void()>) -> Result<Thread, int> { return Err(error); };
    Runtime runtime(testing_support::runtime_options(2, testing_support::pool_options(fail)));
    std::atomic<bool> got_outcome{false};
    // Spawned rather than run with block_on, so the panic ends only this task and shows up through
    // join().
    auto task = runtime.spawn([&]() -> Task<void> {
        co_await spawn_blocking([&] { job_ran = true; });
        // Must not run: the failed thread start panics the awaiting task instead of resuming it.
        got_outcome = true;
    });
    auto outcome = task.join();
    // The message joins a fixed text with os_error_text for the errno, the same for EAGAIN and
    // ENOMEM.
    const std::string expected = "OS can't spawn worker thread: " + os_error_text(error);
    ASSERT_FALSE(outcome);
    ASSERT_TRUE(outcome.error().is_panicked());
    EXPECT_EQ(outcome.error().message, expected);
    EXPECT_FALSE(got_outcome);
    EXPECT_FALSE(job_ran);
    auto reports = recorder.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].message, expected);
    // The report comes from the runtime worker running the task, since no pool thread was ever
    // started.
    EXPECT_EQ(reports[0].thread, "runtime-worker");
}

INSTANTIATE_TEST_SUITE_P(Errors, ThreadStartFailure,
                         testing::Values(ThreadError{"EAGAIN", EAGAIN}, ThreadError{"ENOMEM", ENOMEM}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace teskan::runtime
