// The probe page in a real application with the real configuration: what happens when it is not in a
// window labelled "probe", and when its native step stalls.
#include <gtest/gtest.h>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include "config/build_configuration.h"
#include "framework/gobject_ptr.h"
#include "gui_fixture.h"
#include "shell/dispatch_command.h"
#include "shell/managed_state.h"

namespace teskan::shell {
namespace {

using framework::testing::pump_until;
using framework::testing::run_script;

// The probe's collector on 127.0.0.1:8899: keeps the body posted to each path.
class Collector {
  public:
    Collector() : m_server(soup_server_new(nullptr, nullptr)) {
        soup_server_add_handler(
            m_server.get(), nullptr,
            +[](SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
                auto* self = static_cast<Collector*>(data);
                SoupMessageBody* body = soup_server_message_get_request_body(message);
                framework::GBytesPtr bytes(soup_message_body_flatten(body));
                gsize size = 0;
                auto* text = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
                std::lock_guard lock(self->m_mutex);
                self->m_posts[path] = std::string(text ? text : "", size);
                soup_server_message_set_status(message, 204, nullptr);
            },
            this, nullptr);
        GError* error = nullptr;
        framework::GObjectPtr<GInetAddress> loopback(g_inet_address_new_from_string("127.0.0.1"));
        framework::GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 8899));
        m_listening = soup_server_listen(m_server.get(), address.get(), SoupServerListenOptions(0), &error);
        framework::GErrorPtr ignored(error);
    }
    ~Collector() { soup_server_disconnect(m_server.get()); }

    bool listening() const { return m_listening; }
    std::optional<std::string> posted(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        auto it = m_posts.find(path);
        if (it == m_posts.end()) return std::nullopt;
        return it->second;
    }

  private:
    framework::GObjectPtr<SoupServer> m_server;
    bool m_listening = false;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_posts;
};

class ProbeTest : public testing::Test {
  protected:
    // An application like the shell's, whose handler may stand in front of the dispatcher.
    void start(framework::CommandHandler handler) {
        setenv("XDG_DATA_HOME", m_data.c_str(), 1);
        framework::AppBuilder builder;
        builder.manage_in_place<LoadedPlugins>();
        builder.manage(ServerUrl{JsonReply::failure_text("refused")});
        builder.invoke_handler(std::move(handler));
        auto built = builder.build(config::build_configuration(config::embedded_asset_table()));
        ASSERT_TRUE(built) << built.error();
        m_app.emplace(std::move(built).value());
    }

    framework::Window& open(std::string label) {
        framework::WindowDescription window;
        window.label = label;
        window.page = framework::WindowPage::app("probe.html");
        auto created = m_app->create_window(std::move(window));
        EXPECT_TRUE(created);
        return **created;
    }

    std::string m_data = "/tmp/teskan-probe-gui-test-" + std::to_string(getpid());
    std::optional<framework::App> m_app;
};

TEST_F(ProbeTest, WithoutTheProbeLabelTheReportGoesToTheCollector) {
    Collector collector;
    ASSERT_TRUE(collector.listening()) << "port 8899 is taken";
    start(dispatch_command);
    framework::Window& window = open("not-probe");

    ASSERT_TRUE(pump_until([&] { return collector.posted("/report").has_value(); }));
    EXPECT_EQ(collector.posted("/beacon"), "started");
    auto report = nlohmann::ordered_json::parse(*collector.posted("/report"));
    // Every native call was refused, so the native keys are not judged as present.
    EXPECT_EQ(report["native.bindings_present"], true);
    EXPECT_NE(report["__verdict"], "VIABLE");

    auto display = run_script(window, "return document.getElementById('out').textContent;");
    ASSERT_TRUE(display.ok);
    EXPECT_NE(display.json.find("IPC report failed: Command report_probe not allowed by ACL"),
              std::string::npos)
        << display.json;
}

// The queue steps stall until their time limits, and the run's own report never returns (as if the
// process could not end): the watchdog then reports what was measured, judged on the engine alone.
TEST_F(ProbeTest, AStalledRunEndsInTheWatchdogsReport) {
    std::optional<std::string> reported;
    std::vector<framework::ReplyHandle> never_answered;
    start([&](framework::CommandCall call) {
        if (call.message.command == "report_probe") {
            auto result = framework::ipc::required_string(call.message.payload, "report_probe", "result");
            if (result && result->find("\"__timed_out\"") != std::string::npos) reported = *result;
            never_answered.push_back(call.reply);
            return true;
        }
        if (call.message.command == "native_capabilities") return dispatch_command(std::move(call));
        never_answered.push_back(call.reply); // every queue step stalls until its time limit
        return true;
    });
    open("probe");

    ASSERT_TRUE(pump_until([&] { return reported.has_value(); }));
    auto report = nlohmann::ordered_json::parse(*reported);
    EXPECT_EQ(report["__timed_out"], true);
    EXPECT_EQ(report["__verdict"], "NOT VIABLE");
    const std::set<std::string> base = {
        "isSecureContext",      "crypto.getRandomValues", "crypto.subtle.AES_GCM_roundtrip",
        "indexedDB.write_read", "indexedDB.stores_Blob",  "indexedDB.version_upgrade",
        "localStorage",         "blob.createObjectURL",   "FileReader"};
    for (const auto& key : report["__required_missing"])
        EXPECT_TRUE(base.count(key.get<std::string>())) << key;
    EXPECT_EQ(probe_exit_code(*reported), 1);
}

} // namespace
} // namespace teskan::shell
