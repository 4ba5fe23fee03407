/*
 * Tests the Task coroutine type running on a Runtime. The cases cover values returned through
 * deeply nested co_await, lambda captures that outlive spawn(), one task awaiting another task's
 * JoinHandle, and panics or other exceptions that end only their own task. They also cover what
 * dropping the runtime or shutting down its blocking pool does to unfinished tasks and queued
 * jobs. The helper coroutines at the top are handed to spawn or block_on, or awaited inside one
 * another. Tests that check panic reports create a PanicRecorder before the Runtime, so the
 * runtime is destroyed first and the recorder is still installed while it shuts down.
 */
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "support.h"

namespace teskan::runtime {
namespace {

using testing_support::Gate;
using testing_support::PanicRecorder;

// Doubles its argument, so leaf(1) gives 2 and leaf(21) gives 42.
Task<int> leaf(int value) {
    co_return value * 2;
}

// chain(0) is leaf(1) = 2, and each level adds 1, so chain(1000) gives 1002 after 1001 nested
// awaits.
Task<int> chain(int depth) {
    if (depth == 0) co_return co_await leaf(1);
    int below = co_await chain(depth - 1);
    co_return below + 1;
}

// The co_return after the panic is what makes this function a coroutine. The panic ends it before
// that line is reached.
Task<void> fail_with_panic(std::string message) {
    panic(std::move(message));
    co_return;
}

// Same shape as above, with an ordinary exception in place of a panic.
Task<int> fail_with_exception() {
    throw std::runtime_error("not a panic");
    co_return 0;
}

TEST(Task, ValuesFlowThroughAwaitedTasks) {
    Runtime runtime(testing_support::runtime_options(2));
    auto outcome = runtime.block_on(chain(1000));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, 1002);
}

TEST(Task, LambdaCapturesLiveUntilTheTaskEnds) {
    Runtime runtime(testing_support::runtime_options(2));
    auto text = std::make_unique<std::string>("kept");
    // The unique_ptr is moved into the lambda's capture. The lambda must stay alive until the body
    // resumes after the blocking job, which happens after spawn() has returned.
    auto handle = runtime.spawn([text = std::move(text)]() -> Task<std::string> {
        // Suspends on the blocking pool, so the body runs on after spawn() has returned.
        auto length = co_await spawn_blocking([] { return 4; });
        // length holds 4, so substr(0, 4) of "kept" is the whole word, and the result is "kept!".
        co_return text->substr(0, static_cast<std::size_t>(*length)) + "!";
    });
    auto outcome = handle.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, "kept!");
}

TEST(Task, TaskAwaitsAnotherSpawnedTask) {
    Runtime runtime(testing_support::runtime_options(2));
    Gate release;
    auto slow = runtime.spawn([&]() -> Task<int> {
        // slow stays suspended on its blocking job until the test opens release.
        co_await spawn_blocking([&] { release.arrive_and_wait(); });
        co_return 7;
    });
    // waiting takes ownership of slow's handle and awaits it from inside another task.
    auto waiting = runtime.spawn([slow = std::move(slow)]() -> Task<int> {
        auto outcome = co_await slow;
        co_return outcome ? *outcome + 1 : -1;
    });
    // Once slow's job is at the gate, slow cannot have returned, so waiting must still be
    // unfinished.
    ASSERT_TRUE(release.wait_for_arrivals(1));
    EXPECT_FALSE(waiting.is_finished());
    release.open();
    auto outcome = waiting.join();
    ASSERT_TRUE(outcome);
    // slow's 7 plus the 1 that waiting adds.
    EXPECT_EQ(*outcome, 8);
}

TEST(Task, PanicEndsTheTaskAndTheWorkerCarriesOn) {
    PanicRecorder recorder;
    // A single worker, so the block_on below can run only if the panic left that worker alive.
    Runtime runtime(testing_support::runtime_options(1));
    auto failed = runtime.spawn(fail_with_panic("tripped \"here\""));
    auto outcome = failed.join();
    ASSERT_FALSE(outcome);
    // The message's own quotes are escaped inside the quoted description, so tripped "here"
    // appears with backslash-quotes.
    EXPECT_EQ(outcome.error().describe(),
              "task " + std::to_string(failed.id()) + " panicked with message \"tripped \\\"here\\\"\"");

    // The only worker must still be there to run this.
    auto next = runtime.block_on(leaf(21));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 42);

    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].message, "tripped \"here\"");
    EXPECT_EQ(recorder.reports()[0].thread, "runtime-worker");
}

TEST(Task, OtherExceptionIsReportedAndEndsTheTaskAsAPanic) {
    PanicRecorder recorder;
    Runtime runtime(testing_support::runtime_options(1));
    auto failed = runtime.spawn(fail_with_exception());
    auto outcome = failed.join();
    ASSERT_FALSE(outcome);
    // A non-panic exception still yields a panicked error, and its what() text becomes the
    // message.
    EXPECT_TRUE(outcome.error().is_panicked());
    EXPECT_EQ(outcome.error().message, "not a panic");
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].message, "not a panic");
}

// Never resumes whoever awaits it.
struct Forever {
    // Suspends and never stores the handle, so the awaiting coroutine stays suspended until its
    // frame is destroyed.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const noexcept {}
    void await_resume() const noexcept {}
};

// Sets the flag when the stuck coroutine's frame is destroyed. The flag is shared so that it
// outlives the frame.
struct SetOnDestroy {
    std::shared_ptr<std::atomic<bool>> flag;
    ~SetOnDestroy() { *flag = true; }
};

TEST(Task, DroppingTheRuntimeCancelsUnfinishedTasksAndFreesThem) {
    auto stuck_frame_gone = std::make_shared<std::atomic<bool>>(false);
    // Kept in optionals so the handles can be created inside the runtime's scope and joined after
    // it ends.
    std::optional<JoinHandle<bool>> waiting;
    std::optional<JoinHandle<void>> queued_job;
    // started opens when both tasks have reached it. release holds the blocking job that occupies
    // the pool.
    Gate started(2), release;
    std::thread releaser;
    {
        // Two workers let both tasks sit at started at the same time. The pool gets a single
        // thread.
        Runtime runtime(testing_support::runtime_options(2, testing_support::pool_options(spawn_thread, 1)));
        auto stuck = runtime.spawn([&, stuck_frame_gone]() -> Task<void> {
            SetOnDestroy guard{stuck_frame_gone};
            started.arrive_and_wait();
            co_await Forever{};
        });
        // waiting owns stuck's handle. The runtime's drop cancels waiting as well, as the checks
        // after the scope show.
        waiting.emplace(runtime.spawn([&, stuck = std::move(stuck)]() -> Task<bool> {
            started.arrive_and_wait();
            auto outcome = co_await stuck;
            co_return !outcome && outcome.error().is_cancelled();
        }));
        ASSERT_TRUE(started.wait_until_open());
        // The pool's one thread is busy, so the second job is still queued when the runtime goes; the
        // busy one is let go only once the queued one has been cancelled.
        runtime.spawn_blocking([&] { release.arrive_and_wait(); });
        queued_job.emplace(runtime.spawn_blocking([] {}));
        // Runs while the runtime's destructor is running. Opening release earlier could let the
        // pool's thread pick up the queued job and run it, instead of it being cancelled.
        releaser = std::thread([&] {
            testing_support::eventually([&] { return queued_job->is_finished(); });
            release.open();
        });
    }
    // Joined only after the runtime's scope has closed, because the releaser must observe the
    // cancellation first.
    releaser.join();
    EXPECT_TRUE(*stuck_frame_gone);
    auto waiting_outcome = waiting->join();
    ASSERT_FALSE(waiting_outcome);
    // For id 3 the expected text is "task 3 was cancelled".
    EXPECT_EQ(waiting_outcome.error().describe(), "task " + std::to_string(waiting->id()) + " was cancelled");
    auto job_outcome = queued_job->join();
    ASSERT_FALSE(job_outcome);
    EXPECT_EQ(job_outcome.error().describe(), "task " + std::to_string(queued_job->id()) + " was cancelled");
}

TEST(Task, SpawnAfterShutdownIsCancelledAtOnce) {
    Runtime runtime(testing_support::runtime_options(1));
    // The pool is shut down while the runtime itself is still alive.
    runtime.blocking_pool().shutdown();
    // After shutdown the job is never run: its handle reports cancelled straight away.
    auto job = runtime.spawn_blocking([] { return 1; });
    auto outcome = job.join();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().describe(), "task " + std::to_string(job.id()) + " was cancelled");
}

} // namespace
} // namespace teskan::runtime
