// The bridge's bytes lane in a real web view: the same outcomes as the JSON path, the refusals of
// bodies the lane did not ask for, and a page whose policy blocks the lane.

#include "base/json_string.h"
#include "framework/private_scheme.h"
#include "lane_app.h"

#include <webkit2/webkit2.h>

#include <limits>

namespace teskan::framework::testing {
namespace {

// Where the page sends a call's bytes (protocol::lane_call) or fetches a reply's (lane_reply).
std::string lane_url(std::string_view kind) {
    return std::string(private_scheme_origin) + std::string(protocol::lane_path) + std::string(kind);
}

// What the framework answered a lane message, frame by frame.
struct Frames {
    std::vector<std::pair<char, std::string>> sent;
    std::string token() const {
        for (const auto& [code, text] : sent)
            if (code == protocol::frame_token) return text;
        return {};
    }
};

// A lane message as a page half would post it for `command`, the lane field `field` and the other
// arguments `args`: what the framework answers lands in `frames`.
void post_lane_message(App& app, BytesLane& lane, Window& window, const std::string& command,
                       const std::string& field, Frames& frames, std::string args = "{}") {
    lane.receive(
        *bridge_view_of(window.webview()),
        InvokeMessage{WebViewRef(app.handle(), window.label(), window.label(), window.url()),
                      command,
                      ipc::InvokePayload(ipc::InvokePayload::Json, std::move(args)),
                      {}},
        field, acl::Caller{window.label(), window.label(), window.url(), true},
        [&frames](const std::string& frame) { frames.sent.emplace_back(frame.front(), frame.substr(1)); });
}

// A page body that posts `count` bytes, all `value`, to the lane under `token`: the answer's text, or
// the status when it is not 200.
std::string post_bytes(const std::string& token, std::size_t count, int value = 1) {
    return "const r = await fetch('" + lane_url(protocol::lane_call) + token +
           "', {method: 'POST', body: new "
           "Uint8Array(" +
           std::to_string(count) + ").fill(" + std::to_string(value) +
           "), headers: {'Content-Type': 'text/plain'}}); return r.status === 200 ? await r.text() : "
           "'status ' + r.status;";
}

const std::string echo_prefix = "invalid args `payload` for command `echo`: ";
constexpr long big = 40L * 1024 * 1024;

struct ValueCase {
    std::string js;      // the payload, in the page
    std::string outcome; // ["ok","same:<length>"] or ["err",<text>]
    bool vouched;        // every element an integer 0..255
    long length;
};

std::vector<ValueCase> value_cases() {
    auto rejected = [](const std::string& reason) {
        return R"(["err",)" + json_string(echo_prefix + reason) + "]";
    };
    return {
        {"[0]", R"(["ok","same:1"])", true, 1},
        {"[255]", R"(["ok","same:1"])", true, 1},
        {"[256]", rejected("invalid value: integer `256`, expected u8"), false, 1},
        {"[-1]", rejected("invalid value: integer `-1`, expected u8"), false, 1},
        {"[1.5]", rejected("invalid type: floating point `1.5`, expected u8"), false, 1},
        {"['1']", rejected("invalid type: string \"1\", expected u8"), false, 1},
        {"[null]", rejected("invalid type: null, expected u8"), false, 1},
        {"[[1]]", rejected("invalid type: sequence, expected u8"), false, 1},
        {"[]", R"(["ok","same:0"])", true, 0},
        {"window.big", R"(["ok","same:41943040"])", true, big},
        {"window.bigger", R"(["ok","same:41943041"])", true, big + 1},
    };
}

// The lane forced for every array (0), the default threshold, and no lane at all.
class LaneValues : public LaneTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(LaneValues, EveryLaneGivesTheBytesAndTextsOfTheJsonPath) {
    const std::size_t min_elements = GetParam();
    start_lane(min_elements);
    Window& window = open("main", WindowPage::app("index.html"));
    watch_lane(window);
    ScriptResult made =
        run_script(window, "window.big = new Array(" + std::to_string(big) +
                               "); for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 13)) & 255;"
                               "window.bigger = big.concat([7]); return bigger.length;");
    ASSERT_TRUE(made.ok) << made.json;

    std::vector<bool> expected_lane;
    for (const ValueCase& c : value_cases()) {
        ScriptResult result = run_script(
            window,
            "const sent = " + c.js +
                ";"
                "return await window.__TESKAN__.invoke('echo', {payload: sent}).then("
                "  v => ['ok', Array.isArray(v.payload) && v.payload.length === sent.length &&"
                "              v.payload.every((b, i) => b === sent[i]) ? 'same:' + sent.length : 'differs'],"
                "  e => ['err', e]);");
        ASSERT_TRUE(result.ok) << c.js << ": " << result.json;
        EXPECT_EQ(result.json, c.outcome) << c.js;
        expected_lane.push_back(c.vouched && static_cast<std::size_t>(c.length) >= min_elements);
    }
    EXPECT_EQ(by_lane, expected_lane);
    // Large answers come back by the lane too: one fetch for each answer that carried lane bytes.
    std::size_t large_answers = 0;
    for (const ValueCase& c : value_cases())
        large_answers += c.vouched && static_cast<std::size_t>(c.length) >= min_elements;
    EXPECT_EQ(lane_requests_of(lane_url(protocol::lane_reply)), large_answers);
    EXPECT_GE(lane_requests_of(lane_url(protocol::lane_call)), large_answers);
    EXPECT_EQ(lane(window).calls_in_flight(), 0u);
    EXPECT_EQ(lane(window).replies_in_flight(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LaneValues,
                         ::testing::Values(std::size_t{0}, BridgeConfig{}.lane_min_elements,
                                           std::numeric_limits<std::size_t>::max()));

TEST_F(LaneTest, OnlyTheCommandsThatMayTakeTheLaneUseIt) {
    CommandCarriages carriages;
    carriages["echo"].ordered = true;
    carriages["ping"].by_lane = true;
    start_lane(0, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    watch_lane(window);
    ScriptResult result = run_script(window, "const args = {payload: [1, 2, 3]};"
                                             "return [await window.__TESKAN__.invoke('echo', args),"
                                             "        await window.__TESKAN__.invoke('ping', args)];");
    EXPECT_EQ(result.json, R"([{"payload":[1,2,3]},{"payload":[9,8,7]}])");
    EXPECT_EQ(by_lane, (std::vector<bool>{false, true}));
    EXPECT_EQ(lane_requests_of("/__bridge/call/"), 1u);
}

// Posts three bytes to the lane path under `token` from the page: the response's status and first
// character, or "failed" when the page may not read it.
std::string status_and_text(const std::string& token) {
    return "return await fetch('" + lane_url(protocol::lane_call) + token +
           "', {method: 'POST', body: new Uint8Array([1, 2, 3]), headers: {'Content-Type': 'text/plain'}})"
           ".then(async r => r.status + ' ' + (await r.text()).slice(0, 1), e => 'failed');";
}

TEST_F(LaneTest, ABodyIsRefusedForAnUnknownASpentOrAForeignToken) {
    start_lane(0);
    Window& main = open("main", WindowPage::app("index.html"));
    Window& other = open("other", WindowPage::app("index.html"));
    watch_lane(main);

    // Unknown: never handed out.
    EXPECT_EQ(run_script(main, status_and_text(std::string(32, '0'))).json, R"("403 r")");
    EXPECT_EQ(run_script(main, "return (await fetch('" + lane_url(protocol::lane_reply) +
                                   std::string(32, '0') + "')).status;")
                  .json,
              "403");

    // Spent: the page half's own token, seen on its way, once the call was answered.
    lane_requests.clear();
    ScriptResult call =
        run_script(main, "return await window.__TESKAN__.invoke('echo', {payload: [1, 2, 3]});");
    EXPECT_EQ(call.json, R"({"payload":[1,2,3]})");
    ASSERT_EQ(lane_requests_of(lane_url(protocol::lane_call)), 1u);
    std::string spent = lane_requests[0].substr(lane_requests[0].rfind('/') + 1);
    ASSERT_EQ(spent.size(), 32u);
    EXPECT_EQ(run_script(main, status_and_text(spent)).json, R"("403 r")");
    EXPECT_EQ(by_lane, (std::vector<bool>{true}));

    // Foreign: a call of window "main" in flight, its token presented by window "other".
    std::string issued;
    acl::Caller caller{"main", "main", main.url(), true};
    lane(main).receive(*bridge_view_of(main.webview()),
                       InvokeMessage{WebViewRef(app->handle(), "main", "main", main.url()),
                                     "echo",
                                     ipc::InvokePayload(ipc::InvokePayload::Json, "{}"),
                                     {}},
                       R"({"bytes":[["payload",3]]})", caller, [&](const std::string& frame) {
                           if (frame.starts_with(protocol::frame_token)) issued = frame.substr(1);
                       });
    ASSERT_EQ(issued.size(), 32u);
    EXPECT_EQ(run_script(other, status_and_text(issued)).json, R"("403 r")");
    EXPECT_EQ(lane(main).calls_in_flight(), 1u) << "a foreign request takes nothing";
    EXPECT_EQ(by_lane.size(), 1u);
    // Its own page may still send it, once.
    EXPECT_EQ(run_script(main, status_and_text(issued)).json, R"("200 2")");
    ASSERT_EQ(by_lane, (std::vector<bool>{true, true}));
    EXPECT_EQ(calls.size(), 0u) << "only the lane's handler saw the calls";
    EXPECT_EQ(run_script(main, status_and_text(issued)).json, R"("403 r")");
    EXPECT_EQ(lane(main).calls_in_flight(), 0u);
}

TEST_F(LaneTest, TokensDieWithThePageAndWithTheWindow) {
    start_lane(0);
    ASSERT_TRUE(app->authority().add_capability(grant("other-local", {"other"}, true)));
    Window& main = open("main", WindowPage::app("index.html"));
    Window& other = open("other", WindowPage::app("index.html"));
    auto issue = [&](Window& window) {
        std::string issued;
        lane(window).receive(
            *bridge_view_of(window.webview()),
            InvokeMessage{WebViewRef(app->handle(), window.label(), window.label(), window.url()),
                          "echo",
                          ipc::InvokePayload(ipc::InvokePayload::Json, "{}"),
                          {}},
            R"({"bytes":[["payload",3]]})", acl::Caller{window.label(), window.label(), window.url(), true},
            [&](const std::string& frame) {
                if (frame.starts_with(protocol::frame_token)) issued = frame.substr(1);
            });
        return issued;
    };
    std::string before_reload = issue(main);
    ASSERT_EQ(issue(other).size(), 32u);
    BytesLane& shared = lane(main);
    ASSERT_EQ(shared.calls_in_flight(), 2u);

    webkit_web_view_reload(main.webview());
    ASSERT_TRUE(pump_until([&] { return shared.calls_in_flight() == 1; }));
    ASSERT_TRUE(wait_loaded(main));
    EXPECT_EQ(run_script(main, status_and_text(before_reload)).json, R"("403 r")");

    other.close();
    ASSERT_TRUE(pump_until([&] { return app->window("other") == nullptr; }));
    EXPECT_EQ(shared.calls_in_flight(), 0u);
    EXPECT_TRUE(by_lane.empty());
}

TEST_F(LaneTest, AFrameOfAnotherOriginCannotSendTheTopPagesBytes) {
    server.page("/frame.html", R"(<!doctype html><html><body><script>
addEventListener('message', async (e) => {
  let result;
  try {
    const r = await fetch('teskan://localhost/__bridge/call/' + e.data,
                          {method: 'POST', body: new Uint8Array([1, 2, 3]), headers: {'Content-Type': 'text/plain'}});
    result = 'status ' + r.status;
  } catch (error) {
    result = 'failed';
  }
  parent.postMessage(result, '*');
});
parent.postMessage('ready', '*');
</script></body></html>)");
    server.page("/top.html", "<!doctype html><html><body><script>window.frameReady = false;"
                             "addEventListener('message', e => { if (e.data === 'ready') frameReady = true;"
                             " else window.frameResult = e.data; });</script><iframe src='" +
                                 server.url("/frame.html", "localhost") + "'></iframe></body></html>");
    start_lane(0);
    ASSERT_TRUE(app->authority().add_capability(grant("remote", {"main"}, false, {server.origin() + "/*"})));
    Window& main = open("main", WindowPage::external(server.url("/top.html")));
    ASSERT_TRUE(wait_script_true(main, "return window.frameReady;"));

    std::string issued;
    lane(main).receive(*bridge_view_of(main.webview()),
                       InvokeMessage{WebViewRef(app->handle(), "main", "main", main.url()),
                                     "echo",
                                     ipc::InvokePayload(ipc::InvokePayload::Json, "{}"),
                                     {}},
                       R"({"bytes":[["payload",3]]})", acl::Caller{"main", "main", main.url(), false},
                       [&](const std::string& frame) {
                           if (frame.starts_with(protocol::frame_token)) issued = frame.substr(1);
                       });
    ASSERT_EQ(issued.size(), 32u);
    // The frame shares the web view, but its requests name its own origin.
    ASSERT_TRUE(run_script(main, "document.querySelector('iframe').contentWindow.postMessage(" +
                                     json_string(issued) + ", '*'); return true;")
                    .ok);
    ASSERT_TRUE(wait_script_true(main, "return window.frameResult !== undefined;"));
    EXPECT_EQ(run_script(main, "return window.frameResult;").json, R"("failed")");
    EXPECT_EQ(lane(main).calls_in_flight(), 1u);
    EXPECT_TRUE(by_lane.empty());
    // The top page, of another origin than the lane's, may read the answer to its own call.
    EXPECT_EQ(run_script(main, status_and_text(issued)).json, R"("200 2")");
    EXPECT_EQ(by_lane, (std::vector<bool>{true}));
}

TEST_F(LaneTest, APageWhosePolicyBlocksTheLaneStillGetsItsAnswersAsJson) {
    server.page("/blocked.html", "<!doctype html><html><head><meta http-equiv='Content-Security-Policy' "
                                 "content=\"connect-src 'self'\"></head><body>blocked</body></html>");
    start_lane(0);
    ASSERT_TRUE(app->authority().add_capability(grant("remote", {"main"}, false, {server.origin() + "/*"})));
    Window& window = open("main", WindowPage::external(server.url("/blocked.html")));

    // A large answer first: the page cannot fetch it and asks for it as text.
    ScriptResult first = run_script(window, "return await window.__TESKAN__.invoke('ping');");
    EXPECT_EQ(first.json, R"({"payload":[9,8,7]})");
    // Then a call whose bytes go as JSON, and again once the page knows.
    for (int i = 0; i < 2; ++i) {
        ScriptResult call =
            run_script(window, "return await window.__TESKAN__.invoke('echo', {payload: [1, 2, 3]})"
                               ".then(v => v, e => 'rejected: ' + e);");
        EXPECT_EQ(call.json, R"({"payload":[1,2,3]})");
    }
    EXPECT_EQ(by_lane, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(lane(window).calls_in_flight(), 0u);
    EXPECT_EQ(lane(window).replies_in_flight(), 0u);
}

// Calls of ordered commands reach the handler in the order the page made them, whichever way their
// bytes travel, and the page gets every answer.
TEST_F(LaneTest, OrderedCallsReachTheHandlerInTheOrderTheirMessagesCame) {
    const CommandCarriages carriages = {{"echo", {.ordered = true, .by_lane = true}},
                                        {"ping", {.ordered = true}}};
    start_lane(BridgeConfig{}.lane_min_elements, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    ScriptResult result = run_script(window, R"(
        const big = (n, v) => new Array(n).fill(v);
        const calls = [
          window.__TESKAN__.invoke('echo', {payload: big(300000, 1)}),
          window.__TESKAN__.invoke('ping'),
          window.__TESKAN__.invoke('echo', {payload: [2, 2, 2]}),
          window.__TESKAN__.invoke('echo', {payload: big(70000, 3)}),
          window.__TESKAN__.invoke('ping'),
        ];
        const answers = await Promise.all(calls);
        return answers.map(a => a.payload.length);)");
    ASSERT_TRUE(result.ok) << result.json;
    EXPECT_EQ(result.json, "[300000,3,3,70000,3]");
    EXPECT_EQ(seen, (std::vector<std::string>{"echo:300000:1", "ping", "echo:3:2", "echo:70000:3", "ping"}));
    EXPECT_EQ(lane(window).calls_in_flight(), 0u);
}

// More than the view's budget at once: the later calls wait for their token, and all succeed in order.
TEST_F(LaneTest, CallsBeyondTheBudgetWaitTheirTurnAndAllSucceed) {
    const CommandCarriages carriages = {{"echo", {.ordered = true, .by_lane = true}}};
    config.bridge.lane_budget_bytes = 1u << 20;
    config.bridge.lane_open_calls = 2;
    start_lane(1000, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    ScriptResult result = run_script(window, R"(
        const calls = [];
        for (let i = 0; i < 12; i++) calls.push(window.__TESKAN__.invoke('echo', {payload: new Array(400000).fill(i)}));
        const answers = await Promise.all(calls);
        return answers.every((a, i) => a.payload.length === 400000 && a.payload[399999] === i);)");
    ASSERT_TRUE(result.ok) << result.json;
    EXPECT_EQ(result.json, "true");
    ASSERT_EQ(seen.size(), 12u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], "echo:400000:" + std::to_string(i));
}

// What no page half sends is refused at once, before any byte: more than the command takes, a command
// that takes no bytes, a piece larger than a piece, too much beside the bytes of calls that wait.
TEST_F(LaneTest, WhatNoPageHalfSendsIsRefused) {
    const CommandCarriages carriages = {
        {"echo", {.by_lane = true, .max_bytes = 1000, .too_large = "echo takes 1000 bytes"}},
        {"fail", {.by_lane = true}}};
    config.bridge.lane_open_calls = 1;
    config.bridge.lane_waiting_bytes = 1000;
    config.bridge.lane_call_bytes = 8u << 20;
    start_lane(0, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    BytesLane& shared = lane(window);

    Frames too_large, no_lane, first, waits, beyond;
    post_lane_message(*app, shared, window, "echo", R"({"bytes":[["payload",1001]]})", too_large);
    EXPECT_EQ(too_large.sent,
              (std::vector<std::pair<char, std::string>>{{'0', R"("echo takes 1000 bytes")"}}));
    post_lane_message(*app, shared, window, "ping", R"({"bytes":[["payload",3]]})", no_lane);
    EXPECT_EQ(no_lane.sent, (std::vector<std::pair<char, std::string>>{
                                {'0', R"("Command ping does not take bytes by the lane")"}}));

    // The command's own limit, then the framework's: a page gets the same refusal as a call of its own.
    ScriptResult refused = run_script(window, "return await window.__TESKAN__.invoke('echo', {payload: new "
                                              "Array(1001).fill(1)}).then(v => 'resolved', e => e);");
    EXPECT_EQ(refused.json, R"("echo takes 1000 bytes")");
    EXPECT_EQ(shared.calls_in_flight(), 0u);

    // One piece of more than a piece's size: read no further than that, and the call ends.
    post_lane_message(*app, shared, window, "fail", R"({"bytes":[["payload",6291456]]})", first);
    ASSERT_EQ(first.token().size(), 32u);
    EXPECT_EQ(run_script(window, post_bytes(first.token(), 6291456)).json,
              json_string("0" + json_string("the call's bytes did not arrive whole")));
    EXPECT_EQ(shared.calls_in_flight(), 0u);

    // Beside bytes that wait for their turn, no more than the bound.
    Frames open_call;
    post_lane_message(*app, shared, window, "echo", R"({"bytes":[["payload",3]]})", open_call);
    ASSERT_EQ(open_call.token().size(), 32u);
    post_lane_message(*app, shared, window, "echo", R"({"bytes":[["payload",3]]})", waits,
                      R"({"note":")" + std::string(600, 'x') + R"("})");
    EXPECT_TRUE(waits.sent.empty()) << "no token while the one open call holds the lane";
    post_lane_message(*app, shared, window, "echo", R"({"bytes":[["payload",3]]})", beyond,
                      R"({"note":")" + std::string(600, 'x') + R"("})");
    EXPECT_EQ(beyond.sent, (std::vector<std::pair<char, std::string>>{
                               {'0', R"("too many calls wait for their turn on the lane")"}}));
    // The open call ends: the waiting one gets its token.
    std::string answered = run_script(window, post_bytes(open_call.token(), 3)).json;
    EXPECT_EQ(answered.substr(0, 2), "\"2") << answered;
    ASSERT_TRUE(pump_until([&] { return !waits.token().empty(); }));
}

// A call whose page stops sending its bytes is given up after the idle time, and the calls behind it
// go on.
TEST_F(LaneTest, ACallWhosePageStopsSendingIsGivenUpAndTheCallsBehindItGoOn) {
    const CommandCarriages carriages = {{"echo", {.ordered = true, .by_lane = true}},
                                        {"ping", {.ordered = true}}};
    config.bridge.lane_idle = std::chrono::milliseconds(300);
    start_lane(0, carriages);
    Window& window = open("main", WindowPage::app("index.html"));
    BytesLane& shared = lane(window);

    Frames stalled;
    post_lane_message(*app, shared, window, "echo", R"({"bytes":[["payload",8]]})", stalled);
    ASSERT_EQ(stalled.token().size(), 32u);
    EXPECT_EQ(run_script(window, post_bytes(stalled.token(), 4)).json, R"("+")");
    // Behind the stalled call: answered once it is given up.
    ScriptResult behind = run_script(window, "return await window.__TESKAN__.invoke('ping');");
    EXPECT_EQ(behind.json, R"({"payload":[9,8,7]})");
    EXPECT_EQ(seen, (std::vector<std::string>{"ping"}));
    EXPECT_EQ(shared.calls_in_flight(), 0u);
    // Should the page post again after all, it learns why; and only once.
    EXPECT_EQ(run_script(window, post_bytes(stalled.token(), 4)).json,
              json_string("0" + json_string("the call was given up: its bytes stopped arriving")));
    EXPECT_EQ(run_script(window, post_bytes(stalled.token(), 4)).json, R"("status 403")");
}

// A page that goes takes its calls with it: the ordered calls behind them go on.
TEST_F(LaneTest, APageThatGoesLetsTheOrderedCallsBehindItsCallsGoOn) {
    const CommandCarriages carriages = {{"echo", {.ordered = true, .by_lane = true}},
                                        {"ping", {.ordered = true}}};
    start_lane(0, carriages);
    ASSERT_TRUE(app->authority().add_capability(grant("other-local", {"other"}, true)));
    Window& main = open("main", WindowPage::app("index.html"));
    Window& other = open("other", WindowPage::app("index.html"));
    Frames stalled;
    post_lane_message(*app, lane(main), main, "echo", R"({"bytes":[["payload",8]]})", stalled);
    ASSERT_EQ(stalled.token().size(), 32u);
    ASSERT_TRUE(
        run_script(other, "window.__TESKAN__.invoke('ping').then(v => window.answered = v); return true;")
            .ok);
    webkit_web_view_reload(main.webview());
    ASSERT_TRUE(wait_script_true(other, "return window.answered !== undefined;"));
    EXPECT_EQ(seen, (std::vector<std::string>{"ping"}));
}

} // namespace
} // namespace teskan::framework::testing
