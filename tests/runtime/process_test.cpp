// Behaviour that depends on the state of a whole process runs in a fresh child process.

#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <future>

#include "support.h"

namespace teskan::runtime {
namespace {

[[noreturn]] void exit_with_verdict(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    std::fflush(stderr);
    std::exit(ok ? 0 : 1);
}

void check_ids_count_from_one() {
    struct Ids {
        TaskId job = 0;
        TaskId inner = 0;
    };
    bool ok = true;
    {
        Runtime runtime(testing_support::runtime_options(2));
        auto outer = runtime.spawn([]() -> Task<Ids> {
            auto job = spawn_blocking([] {});
            TaskId job_id = job.id();
            co_await job;
            auto inner = spawn([]() -> Task<void> { co_return; });
            co_return Ids{job_id, inner.id()};
        });
        auto ids = outer.join();
        auto later_job = runtime.spawn_blocking([] {});
        ok = ids && outer.id() == 1 && ids->job == 2 && ids->inner == 3 && later_job.id() == 4;
        ok = ok && later_job.join();
    }
    exit_with_verdict(ok && next_task_id() == 5, "ids 1 to 5 in spawn order");
}

void exit_with_detached_work_pending() {
    // The job and the task waiting for it never end; exit must neither wait for them nor crash.
    // Leaked, so that exit does not destroy them (a broken promise would let the jobs go on).
    static auto* never = new std::promise<void>();
    static auto* never_ready = new std::shared_future<void>(never->get_future().share());
    for (int i = 0; i < 8; ++i) {
        spawn([]() -> Task<void> { co_await spawn_blocking([] { never_ready->wait(); }); });
    }
    bool ok = Runtime::shared().worker_count() >= 2 && &Runtime::current_or_shared() == &Runtime::shared();
    exit_with_verdict(ok, "the shared runtime has at least two workers");
}

TEST(RuntimeProcessDeathTest, TaskIdsCountFromOneAcrossTasksAndJobs) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(check_ids_count_from_one(), testing::ExitedWithCode(0), "");
}

TEST(RuntimeProcessDeathTest, ExitWithDetachedTasksPendingOnTheSharedRuntime) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_detached_work_pending(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace teskan::runtime
