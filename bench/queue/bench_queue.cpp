// The queue against bare system calls doing the same file work, measured in the same loop:
//   put   vs open + write + fsync + close + rename, with and without an fsync of the directory
//   get   vs open + read of the same file
//   list  vs readdir + open + read of the same files
//   the codec alone, in bytes of JSON per second, and the text of a list's reply
// Each comparison runs the queue call and its floors in turn inside one loop, so that all of them meet
// the same disk and the same neighbours: fsync times on a shared machine drift by more than the
// differences being measured. Counters are mean times per operation and their ratios.
// Run: build/bench/queue/bench_queue (files go under $TMPDIR).

#include "queue/queue.h"
#include "shell/queue_bytes_replies.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace teskan::queue;
using Clock = std::chrono::steady_clock;

constexpr std::string_view app_id = "org.holloweskarn.teskan";

std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& byte : out)
        byte = static_cast<std::uint8_t>(random());
    return out;
}

// A fresh data directory for one benchmark; XDG_DATA_HOME points at it while it lives.
class Sandbox {
  public:
    Sandbox() {
        std::string pattern = (std::filesystem::temp_directory_path() / "teskan-queue-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        m_root = pattern;
        ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
        m_queue = *queue_directory(app_id);
        std::filesystem::create_directories(m_queue);
    }
    ~Sandbox() { std::filesystem::remove_all(m_root); }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    const std::string& queue() const { return m_queue; }

  private:
    std::string m_root;
    std::string m_queue;
};

void check(bool ok, benchmark::State& state, const char* what) {
    if (!ok) state.SkipWithError(what);
}

// Accumulates the time of each contender across iterations.
class Stopwatch {
  public:
    template <class F> void time(F&& f) {
        auto start = Clock::now();
        f();
        m_total += Clock::now() - start;
    }
    double mean(const benchmark::State& state, double unit_seconds) const {
        return std::chrono::duration<double>(m_total).count() / unit_seconds /
               static_cast<double>(state.iterations());
    }

  private:
    Clock::duration m_total{};
};

// The same bytes a put writes, written the plainest durable way.
bool bare_put(const std::string& directory, const std::string& key, const std::string& bytes,
              bool sync_directory) {
    std::string path = directory + "/" + key + ".entry";
    std::string partial = path + ".partial";
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left) {
        ssize_t n = ::write(fd, data, left);
        if (n <= 0) return ::close(fd), false;
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return ::close(fd), false;
    ::close(fd);
    if (::rename(partial.c_str(), path.c_str()) != 0) return false;
    if (sync_directory) {
        int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return false;
        bool synced = ::fsync(dir) == 0;
        ::close(dir);
        return synced;
    }
    return true;
}

// Open, read until the end into a buffer kept between files, close: nothing a reader could leave out.
std::size_t bare_read(int directory_fd, const char* name, std::vector<char>& buffer) {
    int fd = ::openat(directory_fd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    if (buffer.empty()) buffer.resize(1 << 16);
    std::size_t size = 0;
    while (ssize_t n = ::read(fd, buffer.data() + size, buffer.size() - size)) {
        if (n < 0) break;
        size += static_cast<std::size_t>(n);
        if (size == buffer.size()) buffer.resize(buffer.size() * 2);
    }
    ::close(fd);
    return size;
}

const std::vector<std::uint8_t>& big_payload() {
    static const auto payload = random_bytes(max_payload_bytes, 2);
    return payload;
}

// ---- put: state.range(0) payload bytes, keys taken in turn ----

void BM_PutAgainstFloors(benchmark::State& state) {
    Sandbox sandbox;
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> payload =
        size == max_payload_bytes ? big_payload() : random_bytes(size, 1);
    const int keys = size > 1024 * 1024 ? 1 : 64;
    std::vector<std::string> encoded;
    for (int k = 0; k < keys; ++k)
        encoded.push_back(queue_entry_to_json({"key-" + std::to_string(k), "note", payload}));
    Stopwatch put, floor, floor_dir_sync;
    int i = 0;
    for (auto _ : state) {
        int k = i++ % keys;
        std::string key = "key-" + std::to_string(k);
        put.time([&] { check(bool(queue_put(app_id, key, "note", payload)), state, "put failed"); });
        floor.time([&] { check(bare_put(sandbox.queue(), key, encoded[k], false), state, "bare put"); });
        floor_dir_sync.time(
            [&] { check(bare_put(sandbox.queue(), key, encoded[k], true), state, "bare put"); });
    }
    const double unit = size > 1024 * 1024 ? 1e-3 : 1e-6;
    const char* suffix = size > 1024 * 1024 ? "_ms" : "_us";
    state.counters[std::string("put") + suffix] = put.mean(state, unit);
    state.counters[std::string("floor") + suffix] = floor.mean(state, unit);
    state.counters[std::string("floor_dir_sync") + suffix] = floor_dir_sync.mean(state, unit);
    state.counters["put_over_floor"] = put.mean(state, 1) / floor.mean(state, 1);
    state.counters["put_over_floor_dir_sync"] = put.mean(state, 1) / floor_dir_sync.mean(state, 1);
}

// ---- the codec on a 40 MiB payload ----

void BM_Encode40MiB(benchmark::State& state) {
    const QueueEntry entry{"big", "blob", big_payload()};
    std::size_t size = 0;
    for (auto _ : state) {
        std::string json = queue_entry_to_json(entry);
        size = json.size();
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void BM_Decode40MiB(benchmark::State& state) {
    const std::string json = queue_entry_to_json({"big", "blob", big_payload()});
    for (auto _ : state) {
        auto entry = queue_entry_from_json(json);
        check(entry && entry->payload.size() == max_payload_bytes, state, "decode failed");
        benchmark::DoNotOptimize(entry);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(json.size()));
}

// ---- get of a 40 MiB payload ----

void BM_Get40MiBAgainstRead(benchmark::State& state) {
    Sandbox sandbox;
    check(bool(queue_put(app_id, "big", "blob", big_payload())), state, "put failed");
    int dir = ::open(sandbox.queue().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The floor's buffer is grown before timing starts: it stands for a reader that knows the size.
    std::vector<char> buffer(std::filesystem::file_size(sandbox.queue() + "/big.entry") + 1);
    Stopwatch get, floor;
    for (auto _ : state) {
        get.time([&] {
            auto got = queue_get(app_id, "big");
            check(got && got->has_value() && (*got)->payload.size() == max_payload_bytes, state,
                  "get failed");
        });
        floor.time([&] { benchmark::DoNotOptimize(bare_read(dir, "big.entry", buffer)); });
    }
    ::close(dir);
    state.counters["get_ms"] = get.mean(state, 1e-3);
    state.counters["read_ms"] = floor.mean(state, 1e-3);
    state.counters["get_over_read"] = get.mean(state, 1) / floor.mean(state, 1);
}

// ---- 10,000 entries of 1 KiB ----

constexpr int list_entries = 10000;

class FilledQueue {
  public:
    FilledQueue() {
        const auto payload = random_bytes(1024, 3);
        for (int i = 0; i < list_entries; ++i) {
            // Written bare: ten thousand durable puts would only measure the disk.
            std::string key = "entry-" + std::to_string(i);
            std::string json = queue_entry_to_json({key, i % 2 ? "note" : "photo", payload});
            std::FILE* f = std::fopen((m_sandbox.queue() + "/" + key + ".entry").c_str(), "wb");
            std::fwrite(json.data(), 1, json.size(), f);
            std::fclose(f);
        }
    }
    const std::string& queue() const { return m_sandbox.queue(); }

  private:
    Sandbox m_sandbox;
};

void BM_List10000AgainstRead(benchmark::State& state) {
    FilledQueue filled;
    std::vector<char> buffer;
    Stopwatch list, floor;
    for (auto _ : state) {
        list.time([&] {
            auto listed = queue_list(app_id, std::nullopt);
            check(listed && listed->size() == list_entries, state, "list failed");
        });
        floor.time([&] {
            DIR* dir = ::opendir(filled.queue().c_str());
            std::size_t total = 0;
            while (const dirent* item = ::readdir(dir)) {
                if (item->d_name[0] == '.') continue;
                total += bare_read(::dirfd(dir), item->d_name, buffer);
            }
            ::closedir(dir);
            benchmark::DoNotOptimize(total);
        });
    }
    state.counters["list_ms"] = list.mean(state, 1e-3);
    state.counters["read_ms"] = floor.mean(state, 1e-3);
    state.counters["list_over_read"] = list.mean(state, 1) / floor.mean(state, 1);
}

// The reply text of the list as a page without the bytes lane gets it. Copying the listed entries for
// the reply to take over, and freeing them, is left out of the time.
void BM_ListReplyJson10000(benchmark::State& state) {
    FilledQueue filled;
    auto list = queue_list(app_id, std::nullopt);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QueueEntry> entries = *list;
        state.ResumeTiming();
        teskan::framework::BytesReply reply = teskan::shell::list_bytes_reply(std::move(entries));
        std::string json = teskan::framework::bytes_reply_json(reply);
        benchmark::DoNotOptimize(json.data());
        state.PauseTiming();
        reply = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * list_entries);
}

void BM_Stats10000(benchmark::State& state) {
    FilledQueue filled;
    for (auto _ : state) {
        auto stats = queue_stats(app_id);
        check(stats && stats->entries == list_entries, state, "stats failed");
    }
    state.SetItemsProcessed(state.iterations() * list_entries);
}

} // namespace

BENCHMARK(BM_PutAgainstFloors)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PutAgainstFloors)
    ->Arg(static_cast<std::int64_t>(max_payload_bytes))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Encode40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get40MiBAgainstRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List10000AgainstRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReplyJson10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stats10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
