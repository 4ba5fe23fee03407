// The real shell's bridge, measured from a hosted page against bare-platform floors in the same web
// view and run, each figure alternating with its floor:
//   small   native_capabilities through the shell          vs a bare script-message echo
//   put1k   queue_put of 1,024 numbers                     vs that echo + a durable 1 KiB write
//   put40   queue_put of 40 MiB, call to answer            vs the bytes lane: a typed array filled
//                                                             by a loop + request body
//   get40   queue_get of that entry, call to array in page vs the bytes lane: body back + a plain
//                                                             array filled by a loop
//           (loops, as the page half converts: Uint8Array.from and Array.from are far slower)
//   beside  native_capabilities calls made while a 40 MiB put runs: their longest wait, and the
//           longest lateness of the main loop meanwhile (and during the shell's 40 MiB put and get)
//   besideget  the same while a 40 MiB get's reply is fetched and converted in the page, and the
//           page's longest task meanwhile: the longest gap in a chain of zero-delay timers
//   stats   queue_stats through the shell                  vs the bare echo
//   list    queue_list of 10,000 x 1 KiB entries           vs reading the same files + the page's
//                                                             JSON.parse of the same reply text
//   memory  peak resident memory of the shell's process over its level before each case: 20 puts of
//           40 MiB fired together, and a hostile page abusing the bytes lane; with the longest small
//           call made meanwhile; once, whatever the rounds (memory_row.h)
// The shell is the program's own composition (build_shell) with its real configuration, access
// list and dispatcher; the hosted page comes from a local HTTP server, as TESKAN_URL names it.
// Needs a display: xvfb-run -a bench_shell_bridge [rounds] [small-calls-per-batch] [rows]
// where rows is a comma-separated choice of the names above (all when absent).

#include "memory_row.h"
#include "page_script.h"
#include "shell/queue_bytes_replies.h"
#include "shell/run_shell.h"

#include "queue/queue.h"

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace teskan;
using Clock = std::chrono::steady_clock;
using bench::pump_until;
using bench::reload_page;
using bench::run_in_page;

constexpr long big_size = 40L * 1024 * 1024;

std::string g_floor_dir;
std::string g_floor_stored; // the floor's request body, sent back by its GET
std::string g_list_reply;   // the text of queue_list's reply, for the floor's JSON.parse

// The body of a page function that runs `step` `count` times, one after another, and returns the
// mean time of one in ms. The step sees the loop's `i`.
std::string mean_ms_of(const std::string& count, const std::string& step) {
    return "const s = performance.now(); for (let i = 0; i < " + count + "; i++) { " + step +
           " } return (performance.now() - s) / " + count + ";";
}

double number(WebKitWebView* view, const std::string& body) {
    std::string text = run_in_page(view, body);
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) {
        std::fprintf(stderr, "the page answered %s\n", text.c_str());
        std::exit(1);
    }
    return value;
}

// The plainest durable write of 1 KiB: temporary file, fsync, rename, fsync of the directory.
void durable_write(int sequence) {
    static char data[1024];
    std::string partial = g_floor_dir + "/k" + std::to_string(sequence % 16) + ".entry.partial";
    std::string final_name = g_floor_dir + "/k" + std::to_string(sequence % 16) + ".entry";
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, data, sizeof data) != static_cast<ssize_t>(sizeof data) || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    if (std::rename(partial.c_str(), final_name.c_str()) != 0) std::abort();
    int dir = ::open(g_floor_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0) std::abort();
    ::close(dir);
}

// The plainest read of every entry file in the directory, in ms.
double read_entry_files(const std::string& directory) {
    auto start = Clock::now();
    std::string buffer;
    std::size_t total = 0;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        if (item.path().extension() != ".entry") continue;
        int fd = ::open(item.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) std::abort();
        struct stat st {};
        ::fstat(fd, &st);
        buffer.resize(static_cast<std::size_t>(st.st_size));
        if (::read(fd, buffer.data(), buffer.size()) != static_cast<ssize_t>(buffer.size())) std::abort();
        ::close(fd);
        total += buffer.size();
    }
    if (total == 0) std::abort();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

gboolean on_floor_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                          gpointer) {
    static int sequence = 0;
    char* text = jsc_value_to_string(value);
    const char* answer = R"({"platform":"linux"})";
    if (std::strcmp(text, "durable") == 0) {
        durable_write(sequence++);
        answer = "null";
    } else if (std::strcmp(text, "list") == 0) {
        answer = g_list_reply.c_str();
    }
    g_free(text);
    JSCValue* out = jsc_value_new_string(jsc_value_get_context(value), answer);
    webkit_script_message_reply_return_value(reply, out);
    g_object_unref(out);
    return TRUE;
}

void finish_floor(WebKitURISchemeRequest* request, std::string body, const char* type) {
    auto* owned = new std::string(std::move(body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), +[](gpointer p) { delete static_cast<std::string*>(p); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The bytes-lane floor, read and answered on the main thread as the floor program does.
void on_floor_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (std::strcmp(path, "/put") == 0) {
        GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
        g_floor_stored.clear();
        static char buffer[1 << 16];
        gssize n;
        while (body && (n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
            g_floor_stored.append(buffer, static_cast<std::size_t>(n));
        if (body) g_object_unref(body);
        finish_floor(request, std::to_string(g_floor_stored.size()), "text/plain");
    } else {
        finish_floor(request, g_floor_stored, "application/octet-stream");
    }
}

void on_http(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer) {
    soup_server_message_set_status(message, 200, nullptr);
    if (std::strcmp(path, "/manifest.json") == 0) {
        static const char manifest[] = R"({"name":"bench"})";
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, manifest,
                                         sizeof manifest - 1);
    } else {
        static const char page[] = "<!doctype html><title>bench</title><body>hosted bench page</body>";
        soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, page,
                                         sizeof page - 1);
    }
}

// Longest lateness of a 5 ms timer while it runs.
class LatenessProbe {
  public:
    void start() {
        m_worst = Clock::duration::zero();
        m_last = Clock::now();
        m_source = g_timeout_add(
            5,
            +[](gpointer data) -> gboolean {
                auto& self = *static_cast<LatenessProbe*>(data);
                auto now = Clock::now();
                self.m_worst = std::max(self.m_worst, now - self.m_last - std::chrono::milliseconds(5));
                self.m_last = now;
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    double stop_ms() {
        g_source_remove(m_source);
        return std::chrono::duration<double, std::milli>(m_worst).count();
    }

  private:
    guint m_source = 0;
    Clock::time_point m_last;
    Clock::duration m_worst{};
};

struct Row {
    const char* key; // its name on the command line
    const char* name;
    const char* unit;
    double goal;
    std::vector<double> shell, floor;
    std::vector<double> lateness; // of the main loop while the shell's side ran, in ms
};

double mean(const std::vector<double>& values) {
    double total = 0;
    for (double v : values)
        total += v;
    return values.empty() ? 0 : total / static_cast<double>(values.size());
}

bool wanted(const std::string& rows, std::string_view row) {
    if (rows.empty()) return true;
    std::string list = "," + rows + ",";
    return list.find("," + std::string(row) + ",") != std::string::npos;
}

// queue_list of 10,000 x 1 KiB entries against reading the files + JSON.parse of the same reply, on
// a queue that holds those entries alone: what the other rows stored goes first.
void run_list_rows(framework::App& app, WebKitWebView* view, int rounds, Row& list) {
    constexpr int count = 10000;
    const std::string& identifier = app.config().identifier;
    auto directory = queue::queue_directory(identifier);
    if (!directory) std::abort();
    if (std::filesystem::exists(*directory))
        for (const auto& item : std::filesystem::directory_iterator(*directory))
            if (item.path().extension() == ".entry" &&
                !queue::queue_remove(identifier, item.path().stem().string()))
                std::abort();
    std::vector<std::uint8_t> payload(1024);
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<std::uint8_t>(i * 31);
    char key[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(key, sizeof key, "l%05d", i);
        if (!queue::queue_put(identifier, key, "note", payload)) std::abort();
    }
    auto listed = queue::queue_list(identifier, std::nullopt);
    if (!listed || listed->size() != count) {
        std::fprintf(stderr, "the queue does not hold the %d list entries alone\n", count);
        std::exit(1);
    }
    g_list_reply = framework::bytes_reply_json(shell::list_bytes_reply(*listed));

    const std::string shell =
        "const s = performance.now(); const l = await window.__TESKAN__.invoke('queue_list');"
        "const t = performance.now() - s;"
        "if (l.length !== " +
        std::to_string(count) +
        " || l[7].payload.length !== 1024)"
        "  throw new Error('wrong list'); return t;";
    const std::string parse = "const text = await window.webkit.messageHandlers.floor.postMessage('list');"
                              "const s = performance.now(); const l = JSON.parse(text);"
                              "const t = performance.now() - s;"
                              "if (l.length !== " +
                              std::to_string(count) +
                              ") throw new Error('wrong text');"
                              "return t;";
    run_in_page(view, shell); // warm-up
    for (int round = 0; round < rounds; ++round) {
        auto floor = [&] { list.floor.push_back(read_entry_files(*directory) + number(view, parse)); };
        if (round % 2 == 0) {
            list.shell.push_back(number(view, shell));
            floor();
        } else {
            floor();
            list.shell.push_back(number(view, shell));
        }
    }
}

void run_benchmarks(framework::App& app, const std::string& origin, int rounds, int calls,
                    const std::string& rows) {
    framework::Window* window = nullptr;
    pump_until(
        [&] {
            window = app.window("main");
            return window && window->url().starts_with(origin) &&
                   !webkit_web_view_is_loading(window->webview());
        },
        std::chrono::seconds(120));
    if (!window || !window->url().starts_with(origin)) {
        std::fprintf(stderr, "the shell did not open the hosted page\n");
        std::exit(1);
    }
    WebKitWebView* view = window->webview();

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "floor", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::floor", G_CALLBACK(on_floor_message),
                     nullptr);
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_register_uri_scheme(context, "floor", on_floor_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "floor");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "floor");
    reload_page(view);

    const std::string check = run_in_page(
        view,
        "const caps = await window.__TESKAN__.invoke('native_capabilities');"
        "const echo = await window.webkit.messageHandlers.floor.postMessage('echo');"
        "const put = await (await fetch('floor://localhost/put', {method: 'POST', body: new Uint8Array(3),"
        "  headers: {'Content-Type': 'text/plain'}})).text();"
        "return [caps.platform, echo, put].join(' ');");
    if (check != R"(linux {"platform":"linux"} 3)") {
        std::fprintf(stderr, "the page cannot reach the shell and the floors: %s\n", check.c_str());
        std::exit(1);
    }
    const bool get_rows = wanted(rows, "get40") || wanted(rows, "besideget");
    const bool big_rows = get_rows || wanted(rows, "put40") || wanted(rows, "beside");
    run_in_page(
        view,
        "window.big = new Array(" + std::to_string(big_rows ? big_size : 0) +
            "); for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 13)) & 255;"
            "window.small = []; for (let i = 0; i < 1024; i++) small.push((i * 31) & 255); return 'ok';");
    // What the gets read, the shell's entry and the floor's body, whichever rows run.
    const std::string stored =
        "const r = await window.__TESKAN__.invoke('queue_put',"
        " {key: 'big', kind: 'photo', payload: big});"
        "const u = new Uint8Array(big.length);"
        "for (let i = 0; i < big.length; i++) u[i] = big[i];"
        "const n = await (await fetch('floor://localhost/put', {method: 'POST', body: u,"
        "  headers: {'Content-Type': 'text/plain'}})).text();"
        "return String(r) + ' ' + n;";
    if (get_rows && run_in_page(view, stored) != "null " + std::to_string(big_size)) {
        std::fprintf(stderr, "the shell or the floor did not store the 40 MiB body\n");
        std::exit(1);
    }

    const std::string n = std::to_string(calls);
    const std::string small_shell = mean_ms_of(n, "await window.__TESKAN__.invoke('native_capabilities');");
    const std::string small_floor =
        mean_ms_of(n, "await window.webkit.messageHandlers.floor.postMessage('echo');");
    const std::string puts = std::to_string(std::max(calls / 4, 1));
    const std::string put1k_shell = mean_ms_of(puts, "const r = await window.__TESKAN__.invoke('queue_put',"
                                                     " {key: 'k' + (i % 16), kind: 'note', payload: small});"
                                                     " if (r !== null) throw new Error('put failed');");
    const std::string put1k_floor =
        mean_ms_of(puts, "await window.webkit.messageHandlers.floor.postMessage('durable');");
    const std::string put40_shell =
        "const s = performance.now();"
        "const r = await window.__TESKAN__.invoke('queue_put', {key: 'big', kind: 'photo', payload: big});"
        "if (r !== null) throw new Error(String(r)); return performance.now() - s;";
    const std::string put40_floor =
        "const s = performance.now(); const u = new Uint8Array(big.length);"
        "for (let i = 0; i < big.length; i++) u[i] = big[i];"
        "const n = await (await fetch('floor://localhost/put', {method: 'POST', body: u,"
        "  headers: {'Content-Type': 'text/plain'}})).text();"
        "if (Number(n) !== big.length) throw new Error(n); return performance.now() - s;";
    const std::string get40_shell =
        "const s = performance.now(); const e = await window.__TESKAN__.invoke('queue_get', {key: 'big'});"
        "const t = performance.now() - s;"
        "if (!Array.isArray(e.payload) || e.payload.length !== big.length || e.payload[12345] !== big[12345])"
        "  throw new Error('wrong entry'); return t;";
    const std::string get40_floor =
        "const s = performance.now();"
        "const b = new Uint8Array(await (await fetch('floor://localhost/get')).arrayBuffer());"
        "const v = new Array(b.length); for (let i = 0; i < b.length; i++) v[i] = b[i];"
        "const t = performance.now() - s;"
        "if (v.length !== big.length || v[12345] !== big[12345]) throw new Error('wrong body'); return t;";
    const std::string beside =
        "let done = false, worst = 0, count = 0;"
        "const put = window.__TESKAN__.invoke('queue_put', {key: 'beside', kind: 'photo', payload: big})"
        "  .then(() => { done = true; });"
        "while (!done) {"
        "  const s = performance.now(); await window.__TESKAN__.invoke('native_capabilities');"
        "  worst = Math.max(worst, performance.now() - s); count++;"
        "  await new Promise(r => setTimeout(r, 5));"
        "}"
        "await put; return worst + ' ' + count;";
    // The page's own timers show its longest task: a zero-delay chain is late by as much (the engine
    // clamps nested timers to 4 ms, which the gap includes). A 'longtask' observer, where there is one,
    // says the same directly; -1 where there is none.
    const std::string beside_get =
        "let done = false, worst = 0, count = 0, gap = 0, last = performance.now(), longest = -1;"
        "const tick = () => { const now = performance.now(); gap = Math.max(gap, now - last); last = now;"
        "  if (!done) setTimeout(tick, 0); };"
        "setTimeout(tick, 0);"
        "let observer = null;"
        "if (typeof PerformanceObserver === 'function' &&"
        "    (PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {"
        "  longest = 0;"
        "  observer = new PerformanceObserver((list) => {"
        "    for (const e of list.getEntries()) longest = Math.max(longest, e.duration); });"
        "  observer.observe({entryTypes: ['longtask']});"
        "}"
        "const get = window.__TESKAN__.invoke('queue_get', {key: 'big'});"
        "get.then(() => { done = true; }, () => { done = true; });"
        "while (!done) {"
        "  const s = performance.now(); await window.__TESKAN__.invoke('native_capabilities');"
        "  worst = Math.max(worst, performance.now() - s); count++;"
        "  await new Promise(r => setTimeout(r, 5));"
        "}"
        "const e = await get;"
        "if (observer) observer.disconnect();"
        "if (!Array.isArray(e.payload) || e.payload.length !== big.length || e.payload[12345] !== big[12345])"
        "  throw new Error('wrong entry');"
        "return [worst, count, gap, longest].join(' ');";

    Row small{"small", "small command round trip", "ms", 1.1, {}, {}, {}};
    Row stats{"stats", "queue_stats round trip", "ms", 1.1, {}, {}, {}};
    Row put1k{"put1k", "1 KiB put", "ms", 1.2, {}, {}, {}};
    Row put40{"put40", "40 MiB put", "ms", 1.5, {}, {}, {}};
    Row get40{"get40", "40 MiB get", "ms", 1.1, {}, {}, {}};
    Row list{"list", "list of 10,000 x 1 KiB", "ms", 3.0, {}, {}, {}};
    std::vector<double> beside_wait, beside_lateness, beside_calls;
    std::vector<double> get_wait, get_lateness, get_calls, get_gap, get_longtask;
    const std::string stats_shell = mean_ms_of(n, "await window.__TESKAN__.invoke('queue_stats');");

    run_in_page(view, small_shell); // warm-up
    run_in_page(view, small_floor);
    for (int round = 0; round < rounds; ++round) {
        // The order flips every round, so that drift touches both sides alike.
        auto pair = [&](Row& row, const std::string& shell, const std::string& floor) {
            if (!wanted(rows, row.key)) return;
            // The probe watches the shell's side only: the floors read their bodies on the main loop.
            auto measure_shell = [&] {
                LatenessProbe probe;
                probe.start();
                row.shell.push_back(number(view, shell));
                row.lateness.push_back(probe.stop_ms());
            };
            if (round % 2 == 0) {
                measure_shell();
                row.floor.push_back(number(view, floor));
            } else {
                row.floor.push_back(number(view, floor));
                measure_shell();
            }
        };
        for (int batch = 0; batch < 5; ++batch) {
            pair(small, small_shell, small_floor);
            pair(stats, stats_shell, small_floor);
        }
        for (int batch = 0; batch < 2; ++batch)
            pair(put1k, put1k_shell, put1k_floor);
        pair(put40, put40_shell, put40_floor);
        pair(get40, get40_shell, get40_floor);

        if (wanted(rows, "beside")) {
            LatenessProbe probe;
            probe.start();
            std::string result = run_in_page(view, beside);
            beside_lateness.push_back(probe.stop_ms());
            double wait = 0, count = 0;
            std::sscanf(result.c_str(), "%lf %lf", &wait, &count);
            beside_wait.push_back(wait);
            beside_calls.push_back(count);
        }
        if (wanted(rows, "besideget")) {
            LatenessProbe probe;
            probe.start();
            std::string result = run_in_page(view, beside_get);
            get_lateness.push_back(probe.stop_ms());
            double wait = 0, count = 0, gap = 0, longtask = -1;
            if (std::sscanf(result.c_str(), "%lf %lf %lf %lf", &wait, &count, &gap, &longtask) != 4) {
                std::fprintf(stderr, "the page answered %s\n", result.c_str());
                std::exit(1);
            }
            get_wait.push_back(wait);
            get_calls.push_back(count);
            get_gap.push_back(gap);
            get_longtask.push_back(longtask);
        }
        std::fprintf(stderr, "round %d done\n", round + 1);
    }
    if (wanted(rows, "list")) run_list_rows(app, view, rounds, list);
    // Last: it reloads the page, and its abuse leaves nothing behind for the other rows to meet.
    std::vector<bench::MemoryCase> memory;
    if (wanted(rows, "memory")) memory = bench::run_memory_cases(view, app.config().identifier);

    const std::vector<const Row*> ratios{&small, &stats, &put1k, &put40, &get40, &list};
    if (std::any_of(ratios.begin(), ratios.end(), [](const Row* row) { return !row->shell.empty(); })) {
        std::printf("hosted page -> real shell, %d rounds, alternating with the floors (means)\n", rounds);
        std::printf("%-26s %12s %12s %7s %6s\n", "figure", "shell", "floor", "ratio", "goal");
    }
    for (const Row* row : ratios) {
        if (row->shell.empty()) continue;
        double shell = mean(row->shell), floor = mean(row->floor);
        std::printf("%-26s %9.3f %s %9.3f %s %7.2f %6.2f\n", row->name, shell, row->unit, floor, row->unit,
                    shell / floor, row->goal);
    }
    if (!beside_wait.empty())
        std::printf(
            "beside a 40 MiB put: longest small-call wait %.1f ms (worst round %.1f), longest main-loop "
            "lateness %.1f ms (worst round %.1f), %.0f small calls a round; goal <= 100 ms\n",
            mean(beside_wait), *std::max_element(beside_wait.begin(), beside_wait.end()),
            mean(beside_lateness), *std::max_element(beside_lateness.begin(), beside_lateness.end()),
            mean(beside_calls));
    if (!get_wait.empty()) {
        auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        std::printf(
            "beside a 40 MiB get: longest small-call wait %.1f ms (worst round %.1f), longest page task "
            "(timer gap) %.1f ms (worst round %.1f), longest main-loop lateness %.1f ms (worst round %.1f), "
            "%.0f small calls a round; goal <= 100 ms\n",
            mean(get_wait), worst(get_wait), mean(get_gap), worst(get_gap), mean(get_lateness),
            worst(get_lateness), mean(get_calls));
        if (worst(get_longtask) >= 0)
            std::printf("beside a 40 MiB get: longest 'longtask' entry %.1f ms (worst round %.1f)\n",
                        mean(get_longtask), worst(get_longtask));
    }
    for (const Row* row : {&put40, &get40}) {
        if (row->lateness.empty()) continue;
        std::printf("%s: longest main-loop lateness %.1f ms (worst round %.1f)\n", row->name,
                    mean(row->lateness), *std::max_element(row->lateness.begin(), row->lateness.end()));
    }
    bench::print_memory_cases(memory);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 400;
    const std::string rows = argc > 3 ? argv[3] : "";

    std::string pattern = (std::filesystem::temp_directory_path() / "teskan-shell-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    g_floor_dir = root + "/floor";
    std::filesystem::create_directories(g_floor_dir);
    ::setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);

    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, on_http, nullptr, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        std::fprintf(stderr, "no server: %s\n", error->message);
        return 1;
    }
    GSList* uris = soup_server_get_uris(server);
    const std::string origin =
        "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    ::setenv("TESKAN_URL", (origin + "/").c_str(), 1);

    framework::App app = shell::build_shell(shell::Program::Desktop);
    struct Job {
        framework::App* app;
        std::string origin;
        int rounds, calls;
        std::string rows;
    } job{&app, origin, rounds, calls, rows};
    // After the setup hook, which the loop runs first.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto& j = *static_cast<Job*>(data);
            run_benchmarks(*j.app, j.origin, j.rounds, j.calls, j.rows);
            j.app->exit(0);
            return G_SOURCE_REMOVE;
        },
        &job);
    int code = app.run_return();
    std::filesystem::remove_all(root);
    return code;
}
