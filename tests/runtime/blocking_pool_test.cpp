/*
 * Checks how the blocking pool starts, reuses, caps and retires worker threads, and what it does
 * when a start fails, at shutdown and when a job panics. Each pool gets a thread starter the test
 * controls, so the number of start attempts shows whether a job got a new thread or an idle one.
 * Jobs are callables wrapped in FunctionJob with an optional cancel action, and Gates hold jobs
 * inside the pool until the test lets them go.
 */
#include "runtime/blocking_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "base/os_error.h"
#include "support.h"

namespace teskan::runtime {
namespace {

using testing_support::eventually;
using testing_support::FunctionJob;
using testing_support::Gate;
using testing_support::PanicRecorder;

// Counts thread starts and fails every start after the first `allowed` with `error`.
struct CountingStarter {
    // Counts every call, including refused ones, so attempts can exceed the number of live
    // threads.
    std::atomic<int> attempts{0};
    int allowed = 1 << 30;
    int error = EAGAIN;

    ThreadStarter starter() {
        return [this](ThreadOptions options, std::function<void()> body) -> Result<Thread, int> {
            // fetch_add returns the count from before this call, so with allowed 1 the first start
            // passes and the second returns error.
            if (attempts.fetch_add(1) >= allowed) return Err(error);
            return spawn_thread(std::move(options), std::move(body));
        };
    }
};

// As the shutdown test shows, the cancel action runs for a job the pool drops instead of running.
std::unique_ptr<BlockingJob> job(std::function<void()> body, std::function<void()> on_cancel = {}) {
    return std::make_unique<FunctionJob>(std::move(body), std::move(on_cancel));
}

TEST(BlockingPool, IdleThreadTakesTheNextJob) {
    CountingStarter starts;
    BlockingPool pool(testing_support::pool_options(starts.starter()));
    for (int i = 0; i < 4; ++i) {
        Gate done;
        pool.submit(job([&] { done.open(); }));
        // Waiting for the thread to be idle before the next submit makes reuse certain; otherwise
        // a second thread could start while the first is still finishing.
        ASSERT_TRUE(done.wait_until_open() && eventually([&] { return pool.idle_thread_count() == 1; }));
    }
    EXPECT_EQ(starts.attempts, 1);
    EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPool, BusyThreadsMakeNewOnes) {
    CountingStarter starts;
    BlockingPool pool(testing_support::pool_options(starts.starter()));
    Gate all_running(3);
    std::atomic<int> met{0}, finished{0};
    for (int i = 0; i < 3; ++i) {
        pool.submit(job([&] {
            met += all_running.arrive_and_wait();
            ++finished;
        }));
    }
    ASSERT_TRUE(eventually([&] { return finished == 3; }));
    EXPECT_EQ(met, 3); // three jobs were inside at once
    // Each job blocks until all three have arrived, so no two could share a thread, and one start
    // per job was needed.
    EXPECT_EQ(starts.attempts, 3);
}

TEST(BlockingPool, JobsBeyondTheCapWaitForAFreeThread) {
    CountingStarter starts;
    BlockingPool pool(testing_support::pool_options(starts.starter(), 2));
    Gate release;
    std::atomic<int> finished{0};
    for (int i = 0; i < 6; ++i) {
        pool.submit(job([&] {
            release.arrive_and_wait();
            ++finished;
        }));
    }
    // Two jobs hold both threads at the gate while the other four stay queued; no third thread is
    // started under the cap.
    ASSERT_TRUE(release.wait_for_arrivals(2));
    EXPECT_EQ(pool.thread_count(), 2u);
    release.open();
    ASSERT_TRUE(eventually([&] { return finished == 6; }));
    EXPECT_EQ(starts.attempts, 2);
}

TEST(BlockingPool, IdleThreadsEndAfterTheKeepAliveAndNewOnesStart) {
    CountingStarter starts;
    auto options = testing_support::pool_options(starts.starter());
    // A 1 ms keep-alive lets an idle thread end almost at once, so each round begins with no
    // threads.
    options.keep_alive = std::chrono::milliseconds(1);
    BlockingPool pool(std::move(options));
    // Several rounds, so that a retiring thread also joins the one that retired before it.
    for (int round = 1; round <= 3; ++round) {
        Gate ran;
        pool.submit(job([&] { ran.open(); }));
        ASSERT_TRUE(ran.wait_until_open());
        ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; })) << "round " << round;
        // One new start per round, because the previous round's thread has already ended.
        EXPECT_EQ(starts.attempts, round);
    }
}

TEST(BlockingPool, FailedStartWithoutAnyThreadPanicsInTheCaller) {
    PanicRecorder recorder;
    CountingStarter starts;
    starts.allowed = 0;
    BlockingPool pool(testing_support::pool_options(starts.starter()));
    bool ran = false;
    // With no thread alive and the start refused, nothing could ever run the job, so submit panics
    // in the caller, and the panic is reported exactly once.
    auto payload = catch_panic([&] { pool.submit(job([&] { ran = true; })); });
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->message, "OS can't spawn worker thread: " + os_error_text(EAGAIN));
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].message, *payload->message);
    pool.shutdown();
    // The refused job never runs, not even at shutdown.
    EXPECT_FALSE(ran);
}

TEST(BlockingPool, FailedStartWhileAThreadLivesLeavesTheJobForIt) {
    CountingStarter starts;
    starts.allowed = 1;
    BlockingPool pool(testing_support::pool_options(starts.starter()));
    Gate release;
    std::atomic<bool> second_ran{false};
    pool.submit(job([&] { release.arrive_and_wait(); }));
    ASSERT_TRUE(release.wait_for_arrivals(1));
    // No panic here: the live thread takes the job once it is released.
    auto payload = catch_panic([&] { pool.submit(job([&] { second_ran = true; })); });
    EXPECT_FALSE(payload);
    EXPECT_EQ(starts.attempts, 2);
    release.open();
    EXPECT_TRUE(eventually([&] { return second_ran.load(); }));
}

TEST(BlockingPool, ShutdownCancelsQueuedJobsAndFinishesRunningOnes) {
    BlockingPool pool(testing_support::pool_options(spawn_thread, 1));
    Gate release;
    std::atomic<bool> first_finished{false}, second_ran{false}, second_cancelled{false};
    pool.submit(job([&] {
        release.arrive_and_wait();
        first_finished = true;
    }));
    // With a cap of one thread, this job waits in the queue behind the first.
    pool.submit(job([&] { second_ran = true; }, [&] { second_cancelled = true; }));
    ASSERT_TRUE(release.wait_for_arrivals(1));

    // shutdown runs on its own thread because it waits for the running job, which stays at the
    // gate until released below.
    std::thread stopper([&] { pool.shutdown(); });
    // The queued job is cancelled while the running one is still held.
    EXPECT_TRUE(eventually([&] { return second_cancelled.load(); }));
    release.open();
    stopper.join();
    EXPECT_TRUE(first_finished);
    EXPECT_FALSE(second_ran);
    EXPECT_EQ(pool.thread_count(), 0u);

    bool late_cancelled = false;
    // After shutdown, submit cancels a new job at once instead of queuing it.
    pool.submit(job([] {}, [&] { late_cancelled = true; }));
    EXPECT_TRUE(late_cancelled);
}

TEST(BlockingPool, PanickingJobLeavesTheThreadForTheNext) {
    PanicRecorder recorder;
    CountingStarter starts;
    BlockingPool pool(testing_support::pool_options(starts.starter()));
    // The worker catches and reports the panic under its thread name, then runs the next job with
    // no new start.
    pool.submit(job([] { panic("job failed"); }));
    ASSERT_TRUE(eventually([&] { return pool.idle_thread_count() == 1; }));
    Gate ran;
    pool.submit(job([&] { ran.open(); }));
    EXPECT_TRUE(ran.wait_until_open());
    EXPECT_EQ(starts.attempts, 1);
    ASSERT_EQ(recorder.reports().size(), 1u);
    EXPECT_EQ(recorder.reports()[0].thread, "blocking-worker");
}

} // namespace
} // namespace teskan::runtime
