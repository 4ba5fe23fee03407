// Decoding a queue payload the size pages send at most: 40 MiB of bytes as a JSON array of numbers
// (about 150 MB of text), the way JSON.stringify writes a plain array.

#include "framework/ipc/args.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

namespace {

using teskan::framework::ipc::InvokePayload;

InvokePayload make_payload(std::size_t count) {
    std::mt19937 random(1);
    std::string text = R"({"key":"bench-entry","kind":"photo","payload":[)";
    text.reserve(count * 4 + 64);
    for (std::size_t i = 0; i < count; ++i) {
        if (i) text += ',';
        text += std::to_string(random() & 0xFF);
    }
    text += "]}";
    return InvokePayload{InvokePayload::Json, std::move(text)};
}

void BM_ByteArray40MiB(benchmark::State& state) {
    const InvokePayload payload = make_payload(40u << 20);
    for (auto _ : state) {
        auto bytes = teskan::framework::ipc::byte_array(payload, "queue_put", "payload");
        if (!bytes || bytes->size() != (40u << 20)) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(bytes->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.data.size()));
    state.counters["json_MB"] = static_cast<double>(payload.data.size()) / 1e6;
}
BENCHMARK(BM_ByteArray40MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The other arguments of the same call must not pay for the array: they scan past it.
void BM_KeyAfterSkippingTheArray(benchmark::State& state) {
    InvokePayload payload = make_payload(40u << 20);
    for (auto _ : state) {
        auto key = teskan::framework::ipc::required_string(payload, "queue_put", "key");
        benchmark::DoNotOptimize(key);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.data.size()));
}
BENCHMARK(BM_KeyAfterSkippingTheArray)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A whole queue_put call: key, kind and payload decoded in one pass.
void BM_QueuePutArguments40MiB(benchmark::State& state) {
    using teskan::framework::ipc::ArgKind;
    const InvokePayload payload = make_payload(40u << 20);
    for (auto _ : state) {
        auto args = teskan::framework::ipc::decode_args(
            payload, "queue_put",
            {{"key", ArgKind::String}, {"kind", ArgKind::String}, {"payload", ArgKind::Bytes}});
        if (!args) {
            state.SkipWithError("decoding failed");
            break;
        }
        benchmark::DoNotOptimize(args->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.data.size()));
}
BENCHMARK(BM_QueuePutArguments40MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
