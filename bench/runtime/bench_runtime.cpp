// What a task costs: spawning and joining one, handing a job to the blocking pool and back, and a
// burst of tasks that each wait for a blocking job (the app lock's shape) on a small executor.

#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/runtime.h"

namespace teskan::runtime {
namespace {

Runtime& bench_runtime() {
    static Runtime runtime([] {
        RuntimeOptions options;
        options.worker_threads = 2;
        return options;
    }());
    return runtime;
}

void spawn_and_join(benchmark::State& state) {
    Runtime& runtime = bench_runtime();
    for (auto _ : state) {
        auto outcome = runtime.block_on([]() -> Task<int> { co_return 1; });
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(spawn_and_join)->UseRealTime();

// A warm pool: the job goes to an idle thread, the task resumes on a worker.
void blocking_round_trip(benchmark::State& state) {
    Runtime& runtime = bench_runtime();
    for (auto _ : state) {
        auto outcome = runtime.block_on([]() -> Task<int> {
            auto value = co_await spawn_blocking([] { return 2; });
            co_return value ? *value : 0;
        });
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(blocking_round_trip)->UseRealTime();

void burst_of_waiting_tasks(benchmark::State& state) {
    Runtime& runtime = bench_runtime();
    const auto tasks = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<JoinHandle<int>> handles;
        handles.reserve(static_cast<std::size_t>(tasks));
        for (int i = 0; i < tasks; ++i) {
            handles.push_back(runtime.spawn([]() -> Task<int> {
                auto value = co_await spawn_blocking([] { return 3; });
                co_return value ? *value : 0;
            }));
        }
        for (auto& handle : handles)
            benchmark::DoNotOptimize(handle.join());
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(burst_of_waiting_tasks)->Arg(10)->Arg(200)->UseRealTime();

} // namespace
} // namespace teskan::runtime

BENCHMARK_MAIN();
