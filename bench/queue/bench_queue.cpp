// The queue against bare system calls doing the same file work, measured in the same run:
//   put        vs open + write + fsync + close + rename (with and without fsync of the directory)
//   get        vs open + read of the same file
//   list       vs readdir + open + read of the same files
//   the codec  alone, in bytes of JSON per second
// Run: build/bench/queue/bench_queue (files go under $TMPDIR).

#include "queue/queue.h"

#include <benchmark/benchmark.h>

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

constexpr std::string_view app_id = "org.holloweskarn.teskan";

std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(size);
    for (auto& byte : out) byte = static_cast<std::uint8_t>(random());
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
    const std::string& queue() const { return m_queue; }

private:
    std::string m_root;
    std::string m_queue;
};

void check(bool ok, benchmark::State& state, const char* what) {
    if (!ok) state.SkipWithError(what);
}

// The same bytes a put writes, written the plainest durable way.
bool bare_put(const std::string& directory, const std::string& key, const std::string& bytes, bool sync_directory) {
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
        if (dir < 0 || ::fsync(dir) != 0) return false;
        ::close(dir);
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

constexpr int rotating_keys = 64;

// ---- put of 1 KiB ----

void BM_Put1KiB(benchmark::State& state) {
    Sandbox sandbox;
    const auto payload = random_bytes(1024, 1);
    int i = 0;
    for (auto _ : state) {
        auto put = queue_put(app_id, "key-" + std::to_string(i++ % rotating_keys), "note", payload);
        check(bool(put), state, "put failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void bare_put_1kib(benchmark::State& state, bool sync_directory) {
    Sandbox sandbox;
    const auto payload = random_bytes(1024, 1);
    std::vector<std::string> encoded;
    for (int k = 0; k < rotating_keys; ++k)
        encoded.push_back(queue_entry_to_json({"key-" + std::to_string(k), "note", payload}));
    int i = 0;
    for (auto _ : state) {
        int k = i++ % rotating_keys;
        check(bare_put(sandbox.queue(), "key-" + std::to_string(k), encoded[k], sync_directory), state, "bare put");
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_FloorPut1KiB(benchmark::State& state) { bare_put_1kib(state, false); }
void BM_FloorPut1KiBWithDirSync(benchmark::State& state) { bare_put_1kib(state, true); }

// ---- 40 MiB ----

const std::vector<std::uint8_t>& big_payload() {
    static const auto payload = random_bytes(max_payload_bytes, 2);
    return payload;
}

void BM_Put40MiB(benchmark::State& state) {
    Sandbox sandbox;
    for (auto _ : state) check(bool(queue_put(app_id, "big", "blob", big_payload())), state, "put failed");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(
                                                     queue_entry_json_size({"big", "blob", big_payload()})));
}

void bare_put_40mib(benchmark::State& state, bool sync_directory) {
    Sandbox sandbox;
    const std::string encoded = queue_entry_to_json({"big", "blob", big_payload()});
    for (auto _ : state) check(bare_put(sandbox.queue(), "big", encoded, sync_directory), state, "bare put");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(encoded.size()));
}
void BM_FloorPut40MiB(benchmark::State& state) { bare_put_40mib(state, false); }
void BM_FloorPut40MiBWithDirSync(benchmark::State& state) { bare_put_40mib(state, true); }

void BM_Get40MiB(benchmark::State& state) {
    Sandbox sandbox;
    check(bool(queue_put(app_id, "big", "blob", big_payload())), state, "put failed");
    for (auto _ : state) {
        auto got = queue_get(app_id, "big");
        check(got && got->has_value() && (*got)->payload.size() == max_payload_bytes, state, "get failed");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(
                                                     queue_entry_json_size({"big", "blob", big_payload()})));
}

void BM_FloorRead40MiB(benchmark::State& state) {
    Sandbox sandbox;
    check(bool(queue_put(app_id, "big", "blob", big_payload())), state, "put failed");
    int dir = ::open(sandbox.queue().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<char> buffer;
    std::size_t size = 0;
    for (auto _ : state) {
        size = bare_read(dir, "big.entry", buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    ::close(dir);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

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

// ---- list of 10,000 entries of 1 KiB ----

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

void BM_List10000(benchmark::State& state) {
    FilledQueue filled;
    for (auto _ : state) {
        auto list = queue_list(app_id, std::nullopt);
        check(list && list->size() == list_entries, state, "list failed");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * list_entries);
}

void BM_FloorList10000(benchmark::State& state) {
    FilledQueue filled;
    std::vector<char> buffer;
    for (auto _ : state) {
        DIR* dir = ::opendir(filled.queue().c_str());
        std::size_t total = 0;
        while (const dirent* item = ::readdir(dir)) {
            if (item->d_name[0] == '.') continue;
            total += bare_read(::dirfd(dir), item->d_name, buffer);
        }
        ::closedir(dir);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * list_entries);
}

void BM_ListReplyJson10000(benchmark::State& state) {
    FilledQueue filled;
    auto list = queue_list(app_id, std::nullopt);
    for (auto _ : state) {
        std::string json = queue_list_json(*list);
        benchmark::DoNotOptimize(json.data());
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

BENCHMARK(BM_Put1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPut1KiB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorPut1KiBWithDirSync)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Encode40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Put40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPut40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPut40MiBWithDirSync)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Get40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRead40MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorList10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListReplyJson10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stats10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
