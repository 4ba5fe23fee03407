// The bridge's bytes lane in a real web view: the same outcomes as the JSON path, the refusals of
// bodies the lane did not ask for, and a page whose policy blocks the lane.

#include "base/json_string.h"
#include "framework/bridge/lane.h"
#include "framework/bridge/protocol.h"
#include "framework/bridge/view.h"
#include "framework/private_scheme.h"
#include "gui_app.h"

#include <webkit2/webkit2.h>

#include <limits>

namespace teskan::framework::testing {
namespace {

// "echo" decodes its `payload` as a byte array and answers {"payload": those bytes}; "ping" answers
// {"payload":[9,8,7]} whatever it is sent. Both answers carry their bytes apart from the text.
class LaneTest : public GuiTest {
  protected:
    App& start_lane(std::size_t min_elements) {
        config.bridge.lane_min_elements = min_elements;
        return start([this](AppBuilder& builder) {
            builder.invoke_handler([this](CommandCall call) { return handle_lane(std::move(call)); });
        });
    }

    bool handle_lane(CommandCall call) {
        const std::string& command = call.message.command;
        if (command != "echo" && command != "ping") return handle(std::move(call));
        by_lane.push_back(!call.message.payload.byte_members.empty());
        std::vector<std::uint8_t> bytes = {9, 8, 7};
        if (command == "echo") {
            auto args = ipc::decode_args(call.message.payload, "echo", {{"payload", ipc::ArgKind::Bytes}});
            if (!args) {
                call.reply.reject_text(args.error());
                return true;
            }
            bytes = std::move(std::get<std::vector<std::uint8_t>>((*args)[0]));
        }
        call.reply.resolve_bytes(
            BytesReply{R"({"payload":null})", {{11, R"(["payload"])", std::move(bytes)}}});
        return true;
    }

    BytesLane& lane(Window& window) { return *bridge_view_of(window.webview())->lane; }

    // Records the lane requests the window's pages make.
    void watch_lane(Window& window) {
        g_signal_connect(window.webview(), "resource-load-started",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request,
                                        std::vector<std::string>* seen) {
                             std::string uri = webkit_uri_request_get_uri(request);
                             if (uri.find(protocol::lane_path) != std::string::npos) seen->push_back(uri);
                         }),
                         &lane_requests);
    }
    std::size_t lane_requests_of(std::string_view kind) const {
        std::size_t n = 0;
        for (const std::string& uri : lane_requests)
            n += uri.find(kind) != std::string::npos;
        return n;
    }

    HttpServer server;
    std::vector<bool> by_lane; // per call that reached "echo" or "ping"
    std::vector<std::string> lane_requests;
};

// Where the page sends a call's bytes (protocol::lane_call) or fetches a reply's (lane_reply).
std::string lane_url(std::string_view kind) {
    return std::string(private_scheme_origin) + std::string(protocol::lane_path) + std::string(kind);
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
                       R"({"bytes":[["payload",3]]})", caller, [&](std::string frame) {
                           if (frame[0] == protocol::frame_token) issued = frame.substr(1);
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
            [&](std::string frame) {
                if (frame[0] == protocol::frame_token) issued = frame.substr(1);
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
                       [&](std::string frame) {
                           if (frame[0] == protocol::frame_token) issued = frame.substr(1);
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

} // namespace
} // namespace teskan::framework::testing
