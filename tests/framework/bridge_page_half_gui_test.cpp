// The page half in a real web view: it works with its own tools whatever the page replaces, ordered
// commands settle in call order, and a large reply becomes an array while the page keeps running.

#include "base/json_string.h"
#include "lane_app.h"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <vector>

namespace teskan::framework::testing {
namespace {

// Replaces the built-ins a page could use to spy on the bridge with wrappers that record what they
// see (their receiver and arguments, and what a promise hands to its reactions or to the resolve
// functions of a species) into window.seen, then call the original.
const std::string record_builtins = R"js(
window.seen = [];
const realApply = Reflect.apply;
const realStringify = JSON.stringify;
const realSlice = String.prototype.slice;
const realIsView = ArrayBuffer.isView;
const realIsArray = Array.isArray;
const realDefine = Object.defineProperty;
const realDescriptor = Object.getOwnPropertyDescriptor;
const RealPromise = Promise;
let busy = false;
const textOf = (value) => {
  if (typeof value === 'string') return value.length > 4096 ? realApply(realSlice, value, [0, 4096]) : value;
  if (value === null || typeof value !== 'object') return typeof value === 'function' ? 'function' : '' + value;
  if (realIsView(value) || value instanceof ArrayBuffer) return 'bytes';
  try {
    return realStringify(value, (k, v) => (realIsArray(v) && v.length > 64 ? 'array' : v));
  } catch (error) {
    return 'object';
  }
};
const note = (where, self, args) => {
  if (busy) return;
  busy = true;
  try {
    let text = where + ' ' + textOf(self);
    for (let i = 0; i < args.length; i++) text += ' ' + textOf(args[i]);
    seen[seen.length] = text;
  } finally {
    busy = false;
  }
};
const wrap = (owner, name, where) => {
  const original = owner[name];
  realDefine(owner, name, { configurable: true, writable: true, value: function (...args) {
    note(where, this, args);
    return realApply(original, this, args);
  } });
};
const wrapGetter = (owner, from, name, where) => {
  const original = realDescriptor(from, name).get;
  realDefine(owner, name, { configurable: true, get() {
    note(where, this, []);
    return realApply(original, this, []);
  } });
};
const reporting = (where, reaction) => typeof reaction !== 'function' ? reaction : function (value) {
  note(where, this, [value]);
  return realApply(reaction, this, [value]);
};
for (const name of ['then', 'catch', 'finally']) {
  const original = Promise.prototype[name];
  Promise.prototype[name] = function (...args) {
    note('Promise.' + name, this, []);
    for (let i = 0; i < args.length; i++) args[i] = reporting('Promise.' + name + ' reaction', args[i]);
    return realApply(original, this, args);
  };
}
// A species that hands the page every value a derived promise resolves with.
function Species(executor) {
  note('Species', undefined, []);
  return new RealPromise((resolve, reject) => executor(reporting('Species resolve', resolve),
                                                       reporting('Species reject', reject)));
}
Species[Symbol.species] = Species;
realDefine(Promise.prototype, 'constructor', { configurable: true, writable: true, value: Species });
realDefine(Promise, Symbol.species, { configurable: true, get() { return Species; } });
wrap(Array.prototype, 'push', 'Array.push');
wrap(String.prototype, 'slice', 'String.slice');
wrap(String.prototype, 'charCodeAt', 'String.charCodeAt');
wrap(Uint8Array.prototype, 'subarray', 'Uint8Array.subarray');
wrap(Uint8Array.prototype, 'set', 'Uint8Array.set');
const typedArray = Object.getPrototypeOf(Uint8Array.prototype);
for (const name of ['length', 'buffer', 'byteOffset', 'byteLength']) {
  wrapGetter(Uint8Array.prototype, typedArray, name, 'Uint8Array.' + name);
}
wrap(Response.prototype, 'text', 'Response.text');
wrap(Response.prototype, 'arrayBuffer', 'Response.arrayBuffer');
wrapGetter(Response.prototype, Response.prototype, 'ok', 'Response.ok');
wrap(Function.prototype, 'call', 'Function.call');
wrap(Function.prototype, 'apply', 'Function.apply');
wrap(JSON, 'parse', 'JSON.parse');
wrap(JSON, 'stringify', 'JSON.stringify');
wrap(Reflect, 'apply', 'Reflect.apply');
wrap(Object, 'keys', 'Object.keys');
wrap(Object, 'create', 'Object.create');
wrap(window, 'fetch', 'fetch');
wrap(window, 'setTimeout', 'setTimeout');
// Members an option bag of the bridge's would inherit if it had a prototype; "then" of any object
// a promise is resolved with.
for (const name of ['then', 'signal', 'credentials']) {
  realDefine(Object.prototype, name, { configurable: true, get() { note('Object.' + name, this, []); } });
}
)js";

// "echo" waits for the test to answer while `hold_echo` is set.
class PageHalfTest : public LaneTest {
  protected:
    App& start_page_half(std::size_t min_elements, CommandCarriages carriages) {
        config.bridge.lane_min_elements = min_elements;
        return start([this, carriages = std::move(carriages)](AppBuilder& builder) {
            builder.invoke_handler([this](CommandCall call) {
                if (!hold_echo || call.message.command != "echo") return handle_lane(std::move(call));
                by_lane.push_back(!call.message.payload.byte_members.empty());
                held_echo = call.reply;
                return true;
            });
            builder.command_carriages(carriages);
        });
    }

    // The tokens of the lane requests seen so far.
    std::vector<std::string> lane_tokens() const {
        std::vector<std::string> tokens;
        for (const std::string& uri : lane_requests)
            tokens.push_back(uri.substr(uri.rfind('/') + 1));
        return tokens;
    }

    bool hold_echo = false;
    std::optional<ReplyHandle> held_echo;
};

TEST_F(PageHalfTest, APageThatReplacesTheBuiltInsSeesNoTokenNoFrameAndNoKey) {
    config.security.freeze_prototype = false; // the page may add getters to Object.prototype
    start_page_half(0, echo_by_lane());
    Window& window = open("main", WindowPage::app("index.html"));
    watch_lane(window);
    ASSERT_TRUE(run_script(window, record_builtins + "return true;").ok);

    struct Case {
        std::string call;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"invoke('from_worker')", R"([true,"from a worker"])"},                         // JSON, resolved
        {"invoke('fail', {code: 7})", R"([false,{"code":7}])"},                         // JSON, rejected
        {"invoke('from_worker', new Uint8Array([1, 2]))", R"([true,"from a worker"])"}, // raw bytes
        {"invoke('ping')", R"([true,{"payload":[9,8,7]}])"},                            // a reply by the lane
        {"invoke('echo', {payload: [1, 2, 3]})", R"([true,{"payload":[1,2,3]}])"}, // both ways by the lane
    };
    for (const Case& c : cases) {
        ScriptResult result = run_script(window, "return await window.__TESKAN__." + c.call +
                                                     ".then(v => [true, v], e => [false, e]);");
        EXPECT_EQ(result.json, c.outcome) << c.call;
    }
    ASSERT_EQ(lane_requests_of("/__bridge/call/"), 1u);
    ASSERT_EQ(lane_requests_of("/__bridge/reply/"), 2u);

    // What any wrapper saw that is the bridge's: a token, a reply's lane metadata, a frame or a
    // message (which carries the key and NULs).
    std::string tokens;
    for (const std::string& token : lane_tokens())
        tokens += (tokens.empty() ? "[" : ",") + json_string(token);
    tokens += "]";
    ScriptResult leaked =
        run_script(window, "const tokens = " + tokens +
                               ";"
                               "const frames = ['1\"from a worker\"', '0{\"code\":7}', '\"t\":', "
                               "'\\0'];"
                               "return seen.filter(s => tokens.some(t => s.includes(t)) ||"
                               "  frames.some(f => s.includes(f)));");
    EXPECT_EQ(leaked.json, "[]");
    // The bridge's fetches consulted no getter of the page's.
    EXPECT_EQ(run_script(window, "return seen.filter(s => /^Object\\.(signal|credentials)/.test(s));").json,
              "[]");
    // The wrappers were in place: the test's own awaits went through them.
    EXPECT_EQ(run_script(window, "return seen.some(s => s.startsWith('Promise.then reaction'));").json,
              "true");

    // A slice that lies cannot put a plugin's command on the lane either.
    ScriptResult plugin = run_script(
        window, "const slice = String.prototype.slice;"
                "String.prototype.slice = function (...args) {"
                "  return args[0] === 0 && args[1] === 7 ? 'neither' : Reflect.apply(slice, this, args); };"
                "return await window.__TESKAN__.invoke('plugin:echo|say', {payload: [1, 2, 3]})"
                "  .then(() => 'resolved', () => 'rejected');");
    EXPECT_TRUE(plugin.ok) << plugin.json;
    EXPECT_EQ(lane_requests_of("/__bridge/call/"), 1u);
}

TEST_F(PageHalfTest, OrderedCallsSettleInCallOrderWhateverWayTheirRepliesTook) {
    CommandCarriages carriages = echo_by_lane();
    for (const char* name : {"echo", "fail", "drop"})
        carriages[name].ordered = true;
    start_page_half(0, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    hold_echo = true;

    // echo's bytes and its reply go by the lane and its answer waits for the test; fail is answered
    // at once by a script message, fail_text too but it is not ordered.
    ASSERT_TRUE(run_script(window, "window.order = [];"
                                   "const settled = (label) => () => { order.push(label); };"
                                   "const bridge = window.__TESKAN__;"
                                   "bridge.invoke('echo', {payload: [1, 2, 3]}).then(settled('echo'));"
                                   "bridge.invoke('fail', {n: 1}).catch(settled('fail'));"
                                   "bridge.invoke('fail_text').catch(settled('fail_text'));"
                                   "return true;")
                    .ok);
    ASSERT_TRUE(wait_script_true(window, "return order.includes('fail_text');"));
    // fail's reply came before fail_text's, on the same channel; it waits behind echo.
    EXPECT_EQ(run_script(window, "return order;").json, R"(["fail_text"])");
    ASSERT_TRUE(held_echo.has_value());
    held_echo->resolve_bytes(BytesReply{R"({"payload":null})", {{11, R"(["payload"])", {1, 2, 3}}}});
    ASSERT_TRUE(wait_script_true(window, "return order.length === 3;"));
    EXPECT_EQ(run_script(window, "return order;").json, R"(["fail_text","echo","fail"])");
    EXPECT_EQ(by_lane, (std::vector<bool>{true}));

    // A call dropped without an answer never settles, and holds no later one back.
    ScriptResult after_drop = run_script(
        window, "const dropped = window.__TESKAN__.invoke('drop').then(() => 'settled', () => 'settled');"
                "const next = await window.__TESKAN__.invoke('fail', {n: 2}).catch(e => e);"
                "return [next, await Promise.race([dropped, Promise.resolve('pending')])];");
    EXPECT_EQ(after_drop.json, R"([{"n":2},"pending"])");
}

// Once the web process has the whole body of a lane reply (the web view reports the resource
// finished), notes the page's tick count in window.arrivedTicks.
void note_ticks_when_a_reply_arrives(WebKitWebView* webview) {
    g_signal_connect(webview, "resource-load-started",
                     G_CALLBACK(+[](WebKitWebView* loading, WebKitWebResource* resource,
                                    WebKitURIRequest* request, gpointer) {
                         if (std::string(webkit_uri_request_get_uri(request)).find("/__bridge/reply/") ==
                             std::string::npos)
                             return;
                         g_signal_connect(
                             resource, "finished", G_CALLBACK(+[](WebKitWebResource*, WebKitWebView* view) {
                                 const char* script = "window.arrivedTicks = window.ticks;";
                                 webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr,
                                                                     nullptr, nullptr, nullptr);
                             }),
                             loading);
                     }),
                     nullptr);
}

TEST_F(PageHalfTest, ALargeReplyArrivesWholeWhileThePagesTimersKeepRunning) {
    constexpr std::size_t size = 40u << 20;
    ping_reply.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        ping_reply[i] = static_cast<std::uint8_t>((i * 7 + (i >> 13)) & 255);
    start_page_half(BridgeConfig{}.lane_min_elements, echo_by_lane());
    Window& window = open("main", WindowPage::app("index.html"));
    note_ticks_when_a_reply_arrives(window.webview());

    // An interval ticks from before the call until after the body arrived and the promise settled.
    ScriptResult intact = run_script(window, "window.ticks = 0;"
                                             "window.timer = setInterval(() => { ticks++; }, 1);"
                                             "const reply = await window.__TESKAN__.invoke('ping');"
                                             "window.settledTicks = ticks;"
                                             "const p = reply.payload;"
                                             "let same = Array.isArray(p) && p.length === " +
                                                 std::to_string(size) +
                                                 ";"
                                                 "for (let i = 0; same && i < p.length; i++)"
                                                 "  same = p[i] === ((i * 7 + (i >> 13)) & 255);"
                                                 "return same;");
    EXPECT_EQ(intact.json, "true");
    ASSERT_TRUE(wait_script_true(window, "return window.arrivedTicks !== undefined;"));
    // Converted in one task, the reply would settle before the page could note its arrival.
    ScriptResult ticks = run_script(window, "clearInterval(timer); return settledTicks - arrivedTicks > 2 ||"
                                            "  [arrivedTicks, settledTicks];");
    EXPECT_EQ(ticks.json, "true");
}

} // namespace
} // namespace teskan::framework::testing
