/*
 * Measures how far the shell's native memory climbs, and how slow a small bridge call becomes,
 * while a page floods the bridge's lane with large or abusive calls. run_memory_cases first reads
 * the run's invoke key off a bridge message through InvokeKeyTap, builds a large array in the
 * page, and then runs each case through run_case. run_case splices constants into the shared page
 * prelude plus the case body, samples peak RSS around run_in_page, parses the page's reply and
 * reloads the page. print_memory_cases prints the collected rows as a table against their goals.
 */
#include "memory_row.h"

#include "page_script.h"
#include "peak_rss.h"

#include "framework/bridge/page_script.h"
#include "framework/bridge/protocol.h"
#include "framework/private_scheme.h"
#include "queue/queue.h"

#include <glib-object.h>
#include <jsc/jsc.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace teskan::bench {
namespace {

namespace protocol = framework::protocol;

// Element count of the page's array, 40 × 1024 × 1024 = 41,943,040 entries, each holding a value
// from 0 to 255; every put in many_puts sends the whole array as its payload.
constexpr long big_size = 40L * 1024 * 1024;
// Both how many queue_put calls many_puts fires at once and how many "m" keys are removed
// afterwards, so the two stay in step.
constexpr int put_count = 20;

// How long the page waits for what may never come once the lane holds back: a token, a piece's
// answer, a small call's answer. Well inside run_in_page's own limit.
constexpr int wait_ms = 30000;
constexpr int long_wait_ms = 240000; // 20 puts of 40 MiB on a loaded machine
// How long each pinger call may take before it counts as unanswered; it is also printed in whole
// seconds, 10000 / 1000 = 10.
constexpr int ping_wait_ms = 10000;
// How long an abuse case stays in place after its calls were made, small calls going on meanwhile.
constexpr int hold_ms = 2000;

// The run's invoke key, read off the first bridge message a page posts. The page half keeps the key
// in a closure; a hostile page that runs before it, or wraps postMessage, would learn it the same way.
class InvokeKeyTap {
  public:
    // The emission hook is registered with the bridge channel's quark as its detail, so only
    // messages on that channel reach on_message; the hook stays installed until the destructor
    // runs.
    InvokeKeyTap()
        : m_signal(g_signal_lookup("script-message-with-reply-received", WEBKIT_TYPE_USER_CONTENT_MANAGER)),
          m_hook(g_signal_add_emission_hook(m_signal, g_quark_from_static_string(framework::bridge_channel),
                                            &InvokeKeyTap::on_message, this, nullptr)) {}
    // Copying is deleted because the hook holds this object's address and the destructor removes
    // the hook by its id.
    InvokeKeyTap(const InvokeKeyTap&) = delete;
    InvokeKeyTap& operator=(const InvokeKeyTap&) = delete;
    ~InvokeKeyTap() { g_signal_remove_emission_hook(m_signal, m_hook); }

    const std::string& key() const { return m_key; }

  private:
    // values[1] is the posted JSCValue. The key is taken as the text before the first NUL,
    // matching the framing "key NUL ...": for example "k1\0..." gives "k1". A message with no NUL
    // gives the whole text, because find returns npos. Returning TRUE keeps the hook installed.
    static gboolean on_message(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
        auto& self = *static_cast<InvokeKeyTap*>(data);
        // Only the first qualifying message sets the key; later messages, and messages that are
        // not objects, are skipped.
        if (!self.m_key.empty() || count < 2 || !G_VALUE_HOLDS_OBJECT(&values[1])) return TRUE;
        auto* message = static_cast<JSCValue*>(g_value_get_object(&values[1]));
        if (!message || !jsc_value_is_string(message)) return TRUE;
        GBytes* bytes = jsc_value_to_string_as_bytes(message);
        gsize size = 0;
        const auto* text = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        std::string_view posted(text ? text : "", text ? size : 0);
        self.m_key = std::string(posted.substr(0, posted.find('\0')));
        // The bytes are released only after the key has been copied, since posted points into
        // them.
        g_bytes_unref(bytes);
        return TRUE;
    }

    guint m_signal;
    gulong m_hook;
    std::string m_key;
};

// The search resumes just past the inserted text, so a replacement that itself contains from is
// not scanned again.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// What every case's page code starts with: the hostile page's own framing of lane calls, and small
// calls through the real page half that time the bridge while the case runs.
constexpr std::string_view prelude = R"js(
const key = @KEY@;
const laneUrl = @LANE_URL@;
const post = (text) => window.webkit.messageHandlers[@CHANNEL@].postMessage(text);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const within = (promise, ms) => Promise.race([promise, sleep(ms).then(() => undefined)]);
// Each promise's outcome, or "no answer" for those still pending after ms.
const settle = async (promises, ms) => {
  const out = promises.map(() => 'no answer within ' + ms / 1000 + ' s');
  await within(Promise.all(promises.map((p, i) => p.then((v) => { out[i] = v; }))), ms);
  return out;
};
const tally = (outcomes) => {
  const counts = new Map();
  for (const o of outcomes) counts.set(o, (counts.get(o) || 0) + 1);
  return [...counts].map(([o, n]) => n + ' ' + o).join('; ');
};
// A lane call framed by hand: key NUL kind command NUL headers NUL lane field NUL arguments.
const announce = (command, bytes, args) =>
  post(key + '\0' + @LANE_KIND@ + JSON.stringify(command) + '\0\0' + JSON.stringify({bytes}) + '\0' +
       JSON.stringify(args)).then((r) => String(r), (e) => 'error ' + e);
const tokenOf = (reply) => (reply[0] === @TOKEN_CODE@ ? reply.slice(1) : null);
const refusal = (reply) => 'refused: ' + reply.slice(0, 80);
const postPiece = (token, body) =>
  fetch(laneUrl + @CALL_PATH@ + token, {method: 'POST', body, headers: {'Content-Type': 'text/plain'}})
    .then(async (r) => (r.ok ? '' : r.status + ' ') + (await r.text()), (e) => 'failed: ' + e);
let stopped = false, worst = 0, pings = 0, unanswered = 0, pinger = null;
const startPinger = () => {
  pinger = (async () => {
    while (!stopped) {
      const s = performance.now();
      const answered = await within(
        window.__TESKAN__.invoke('native_capabilities').then(() => true, () => true), @PING_WAIT@);
      worst = Math.max(worst, performance.now() - s);
      pings++;
      if (answered === undefined) unanswered++;
      await sleep(20);
    }
  })();
};
const finish = async (what) => {
  stopped = true;
  await pinger;
  return worst.toFixed(1) + ' ' + pings + ' ' + unanswered + ' ' + what;
};
)js";

// The array is rebuilt only when it is missing or has the wrong length. Building it here, before
// any case runs, keeps the array's construction out of the PeakRss sampling.
constexpr std::string_view make_big = R"js(
if (!window.big || big.length !== @BIG@) {
  window.big = new Array(@BIG@);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 13)) & 255;
}
return 'ok';
)js";

// Fired together, not awaited one by one: all must succeed, and answer in the order made.
constexpr std::string_view many_puts = R"js(
const order = [];
const puts = [];
for (let i = 0; i < @PUTS@; i++) {
  puts.push(window.__TESKAN__.invoke('queue_put', {key: 'm' + i, kind: 'photo', payload: big}).then(
    (r) => { order.push(i); return r === null ? 'resolved' : 'answered ' + JSON.stringify(r); },
    (e) => { order.push(i); return 'rejected: ' + String(e).slice(0, 80); }));
}
startPinger();
const outcomes = await settle(puts, @LONG_WAIT@);
const inOrder = order.length === @PUTS@ && order.every((at, i) => at === i);
return finish(tally(outcomes) + (inOrder ? ', in call order' : ', answered in the order ' + order.join(' ')));
)js";

// Sends 2,000 hand-framed announcements, each declaring a 64 KiB payload and carrying a
// 100,000-character pad, about 200 million characters of arguments in all. No piece is ever posted
// on the tokens it receives, so the case shows what the native side keeps for calls that were
// announced but never fed.
constexpr std::string_view tokens_never_posted = R"js(
const pad = 'x'.repeat(100000);
const replies = [];
for (let i = 0; i < 2000; i++) {
  replies.push(announce('queue_put', [['payload', 65536]], {key: 't' + i, kind: 'photo', pad}).then(
    (r) => (tokenOf(r) !== null ? 'got tokens' : refusal(r))));
}
startPinger();
const outcomes = await settle(replies, @WAIT@);
await sleep(@HOLD@);
return finish(tally(outcomes));
)js";

// Each of the 100 calls announces two pieces but posts only one, so every call is left half
// complete. A '+' reply to the piece counts as "half taken".
constexpr std::string_view half_posted = R"js(
const piece = new Uint8Array(@PIECE@);
const calls = [];
for (let i = 0; i < 100; i++) {
  calls.push(announce('queue_put', [['payload', 2 * @PIECE@]], {key: 'h' + i, kind: 'photo'}).then((r) => {
    const token = tokenOf(r);
    if (token === null) return refusal(r);
    return postPiece(token, piece).then((t) => (t === '+' ? 'half taken' : 'half answered ' + t.slice(0, 80)));
  }));
}
startPinger();
const outcomes = await settle(calls, @WAIT@);
await sleep(@HOLD@);
return finish(tally(outcomes));
)js";

// Posts a 300 MiB body on a token announced for two pieces. The long wait is used because the
// upload alone may take a while.
constexpr std::string_view oversized_piece = R"js(
const body = new Uint8Array(300 * 1024 * 1024);
const call = announce('queue_put', [['payload', 2 * @PIECE@]], {key: 'o', kind: 'photo'}).then((r) => {
  const token = tokenOf(r);
  if (token === null) return refusal(r);
  return postPiece(token, body).then((t) => 'body answered ' + t.slice(0, 80));
});
startPinger();
const outcomes = await settle([call], @LONG_WAIT@);
await sleep(@HOLD@);
return finish(tally(outcomes));
)js";

// Only quotes and backslashes are escaped. For example, a"b becomes "a\"b". The key cannot hold a
// NUL, because on_message cuts it at the first one.
std::string json_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// String placeholders become JS string literals through json_text, and numeric ones are inserted
// as bare digits. "@WAIT@" does not occur inside "@LONG_WAIT@", so the order of these replacements
// does not matter.
std::string page_code(std::string_view body, const std::string& key) {
    std::string code = std::string(prelude) + std::string(body);
    replace_all(code, "@KEY@", json_text(key));
    replace_all(code, "@LANE_URL@",
                json_text(std::string(framework::private_scheme_origin) + std::string(protocol::lane_path)));
    replace_all(code, "@CALL_PATH@", json_text(protocol::lane_call));
    replace_all(code, "@CHANNEL@", json_text(framework::bridge_channel));
    replace_all(code, "@LANE_KIND@", json_text(std::string(1, protocol::message_lane)));
    replace_all(code, "@TOKEN_CODE@", json_text(std::string(1, protocol::frame_token)));
    replace_all(code, "@PIECE@", std::to_string(protocol::lane_piece_bytes));
    replace_all(code, "@BIG@", std::to_string(big_size));
    replace_all(code, "@PUTS@", std::to_string(put_count));
    replace_all(code, "@WAIT@", std::to_string(wait_ms));
    replace_all(code, "@LONG_WAIT@", std::to_string(long_wait_ms));
    replace_all(code, "@PING_WAIT@", std::to_string(ping_wait_ms));
    replace_all(code, "@HOLD@", std::to_string(hold_ms));
    return code;
}

// One case, sampled from just before its page code runs until it returns; the reload afterwards
// drops what it left in flight.
MemoryCase run_case(WebKitWebView* view, const std::string& key, std::string name, std::string_view body,
                    double peak_goal_mb, double call_goal_ms) {
    // The measured fields start at zero, and only the two goals are set from the caller.
    MemoryCase result{std::move(name), 0, peak_goal_mb, 0, call_goal_ms, 0, 0, {}};
    const std::string code = page_code(body, key);
    std::string answer;
    {
        // The sampler is scoped so that sampling stops as soon as the page answers, before parsing
        // and the reload.
        PeakRss peak;
        answer = run_in_page(view, code);
        result.peak_mb = peak.stop();
    }
    int consumed = 0;
    // finish returns "worst pings unanswered what". For example, "12.3 450 0 20 resolved, in call
    // order" gives 12.3 ms, 450 calls and 0 unanswered, and %n marks where "20 resolved, ..."
    // begins. %n is not counted in sscanf's return value, so 3 means all three numbers were read.
    if (std::sscanf(answer.c_str(), "%lf %d %d %n", &result.call_ms, &result.calls, &result.calls_unanswered,
                    &consumed) != 3) {
        // A reply that does not start with three numbers means the page never reached finish, so
        // the first 200 characters are kept as the outcome.
        result.outcome = "the page answered " + answer.substr(0, 200);
    } else {
        result.outcome = answer.substr(static_cast<std::size_t>(consumed));
    }
    std::fprintf(stderr, "memory: %s done\n", result.name.c_str());
    reload_page(view);
    return result;
}

} // namespace

std::vector<MemoryCase> run_memory_cases(WebKitWebView* view, const std::string& identifier) {
    std::string key;
    {
        // The tap lives only for this block, so its hook is gone before the cases run. The reload
        // plus one real invoke makes sure the page half posts at least one bridge message carrying
        // the key.
        InvokeKeyTap tap;
        reload_page(view);
        run_in_page(view, "await window.__TESKAN__.invoke('native_capabilities'); return 'ok';");
        key = tap.key();
    }
    // Without the key, every hand-framed lane call would be sent with an empty key, so the run
    // stops here.
    if (key.empty()) {
        std::fprintf(stderr, "memory: no bridge message showed the invoke key\n");
        std::exit(1);
    }

    std::vector<MemoryCase> cases;
    // The page must hold window.big before many_puts runs, because that case sends it as its
    // payload.
    run_in_page(view, page_code(make_big, key));
    cases.push_back(
        run_case(view, key, std::to_string(put_count) + " x 40 MiB puts fired together", many_puts, 600, 0));
    // Removes the entries "m0" through "m19" stored by the puts. The results are ignored, since a
    // put that was refused stored nothing.
    for (int i = 0; i < put_count; ++i)
        (void)queue::queue_remove(identifier, "m" + std::to_string(i));
    cases.push_back(
        run_case(view, key, "2,000 tokens never posted, 100 KB args each", tokens_never_posted, 300, 1000));
    cases.push_back(run_case(view, key, "100 calls: 8 MiB announced, 4 MiB posted", half_posted, 300, 1000));
    cases.push_back(run_case(view, key, "one 300 MiB piece on a call's token", oversized_piece, 300, 1000));
    return cases;
}

void print_memory_cases(const std::vector<MemoryCase>& cases) {
    if (cases.empty()) return;
    std::printf(
        "memory: peak native RSS of the shell over its level before each case, and the longest small\n"
        "bridge call (native_capabilities) made while the case ran\n");
    std::printf("%-44s %9s %6s %9s %6s %6s  %s\n", "case", "peak MB", "goal", "call ms", "goal", "calls",
                "what the case's calls got");
    // A goal above zero prints as "<" followed by its whole number, such as "<600"; a zero goal,
    // like many_puts' call goal, prints as "-".
    auto goal = [](double value, const char* prefix) {
        return value > 0 ? prefix + std::to_string(static_cast<long>(value)) : std::string("-");
    };
    for (const MemoryCase& c : cases) {
        std::string outcome = c.outcome;
        // The unanswered count is appended to the outcome only when some small calls timed out,
        // using the same ping_wait_ms limit that the page applied.
        if (c.calls_unanswered > 0)
            outcome += "; " + std::to_string(c.calls_unanswered) + " small calls unanswered within " +
                       std::to_string(ping_wait_ms / 1000) + " s";
        std::printf("%-44s %9.1f %6s %9.1f %6s %6d  %s\n", c.name.c_str(), c.peak_mb,
                    goal(c.peak_goal_mb, "<").c_str(), c.call_ms, goal(c.call_goal_ms, "<").c_str(), c.calls,
                    outcome.c_str());
    }
    // Flushes stdout so the table is written out now, rather than left waiting in the buffer.
    std::fflush(stdout);
}

} // namespace teskan::bench
