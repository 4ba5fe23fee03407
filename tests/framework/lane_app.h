#pragma once
// The application of the window tests whose answers carry their bytes apart from the text, as large
// replies do: the bytes lane's and the page half's tests use it.

#include "framework/bridge/lane.h"
#include "framework/bridge/protocol.h"
#include "framework/bridge/view.h"
#include "gui_app.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace teskan::framework::testing {

// Only "echo" may take the lane unless a test says otherwise.
inline CommandCarriages echo_by_lane() {
    CommandCarriages carriages;
    carriages["echo"].by_lane = true;
    return carriages;
}

// "echo" decodes its `payload` as a byte array and answers {"payload": those bytes}; "ping" answers
// {"payload": ping_reply} whatever it is sent. Both answers carry their bytes apart from the text.
class LaneTest : public GuiTest {
  protected:
    App& start_lane(std::size_t min_elements, CommandCarriages carriages = echo_by_lane()) {
        config.bridge.lane_min_elements = min_elements;
        return start([this, carriages = std::move(carriages)](AppBuilder& builder) {
            builder.invoke_handler([this](CommandCall call) { return handle_lane(std::move(call)); });
            builder.command_carriages(carriages);
        });
    }

    bool handle_lane(CommandCall call) {
        const std::string& command = call.message.command;
        if (command != "echo" && command != "ping") return handle(std::move(call));
        by_lane.push_back(!call.message.payload.byte_members.empty());
        seen.push_back(command);
        std::vector<std::uint8_t> bytes = ping_reply;
        if (command == "echo") {
            auto args = ipc::decode_args(call.message.payload, "echo", {{"payload", ipc::ArgKind::Bytes}});
            if (!args) {
                call.reply.reject_text(args.error());
                return true;
            }
            bytes = std::move(std::get<std::vector<std::uint8_t>>((*args)[0]));
            seen.back() +=
                ":" + std::to_string(bytes.size()) + ":" + std::to_string(bytes.empty() ? 0 : bytes[0]);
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
                                        std::vector<std::string>* requests) {
                             std::string uri = webkit_uri_request_get_uri(request);
                             if (uri.find(protocol::lane_path) != std::string::npos) requests->push_back(uri);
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
    std::vector<std::uint8_t> ping_reply = {9, 8, 7};
    std::vector<bool> by_lane; // per call that reached "echo" or "ping"
    std::vector<std::string>
        seen; // those calls in the order they reached the handler, with echo's size and first byte
    std::vector<std::string> lane_requests;
};

} // namespace teskan::framework::testing
