// Round-trip latency of a trivial command through the whole bridge (invoke key, access check,
// handler, reply), against a bare WebKit script-message echo in the same web view and run.
// Needs a display: xvfb-run -a bench_bridge_round_trip [calls-per-batch] [batches]

#include "framework/acl/acl.h"
#include "framework/app.h"
#include "page_script.h"

#include <brotli/encode.h>
#include <jsc/jsc.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace teskan;
using namespace teskan::framework;
using bench::run_in_page;

namespace {

// Serves a single page at /bench.html, stored brotli-compressed; every other path is absent. It
// reports no CSP hashes, shared or per page.
class OnePage : public EmbeddedAssets {
  public:
    OnePage() {
        const std::string page = "<!doctype html><html><body>bench</body></html>";
        // The buffer starts at the encoder's worst-case size so compression cannot run out of
        // room. BrotliEncoderCompress writes the real compressed length back into size, and the
        // next resize trims to it.
        m_page.resize(BrotliEncoderMaxCompressedSize(page.size()));
        std::size_t size = m_page.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, page.size(),
                              reinterpret_cast<const uint8_t*>(page.data()), &size,
                              reinterpret_cast<uint8_t*>(m_page.data()));
        m_page.resize(size);
    }
    // The returned view points into m_page, so it stays valid only while this OnePage lives.
    std::optional<std::string_view> get(std::string_view path) const override {
        if (path != "/bench.html") return std::nullopt;
        return std::string_view(m_page);
    }
    std::vector<std::string> paths() const override { return {"/bench.html"}; }
    std::span<const CspHash> shared_hashes() const override { return {}; }
    std::span<const CspHash> page_hashes(std::string_view) const override { return {}; }

  private:
    std::string m_page;
};

// Grants exactly one thing: the command ping, through the permission allow-ping, to windows
// labelled main. If resolving the grants fails, the program ends, since no figure could be
// measured without them.
Configuration bench_configuration() {
    Configuration config;
    config.assets = std::make_shared<OnePage>();
    acl::Manifest app;
    acl::Permission ping;
    ping.identifier = "allow-ping";
    ping.commands_allow = {"ping"};
    app.permissions.emplace("allow-ping", ping);
    config.manifests.emplace(std::string(acl::app_manifest_key), std::move(app));
    acl::Capability capability;
    capability.identifier = "bench";
    capability.windows = {"main"};
    capability.permissions = {"allow-ping"};
    Result<acl::ResolvedGrants> grants = acl::resolve(config.manifests, {capability});
    if (!grants) {
        std::fprintf(stderr, "grants: %s\n", grants.error().c_str());
        std::exit(1);
    }
    config.grants = std::move(grants).value();
    return config;
}

// Sorts a copy and takes the upper middle element, so it expects at least one value. With the
// default 15 batches it returns sorted index 7.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Both arguments are parsed with atoi, so text that is not a number reads as 0.
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int batches = argc > 2 ? std::atoi(argv[2]) : 15;

    AppBuilder builder;
    // Answers only ping, with the text pong. It returns true only for the call it answered.
    builder.invoke_handler([](CommandCall call) {
        if (call.message.command != "ping") return false;
        call.reply.resolve_text("pong");
        return true;
    });
    Result<App> built = builder.build(bench_configuration());
    if (!built) {
        std::fprintf(stderr, "the application was not built: %s\n", built.error().c_str());
        return 1;
    }
    App& app = *built;
    WindowDescription description;
    description.label = "main";
    // The label main must match the capability's windows, or ping fails the access check.
    description.page = WindowPage::app("bench.html");
    Result<Window*> window = app.create_window(description);
    if (!window) {
        std::fprintf(stderr, "no window: %s\n", window.error().c_str());
        return 1;
    }
    WebKitWebView* view = (*window)->webview();

    // The bare echo: a handler with reply that answers with the value it was sent.
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // The echo handler hands the received value straight back as its reply, so posting 'ping'
    // resolves to 'ping'. Returning TRUE tells WebKit the reply is taken care of.
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "echo", nullptr);
    g_signal_connect(content, "script-message-with-reply-received::echo",
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer) -> gboolean {
                         webkit_script_message_reply_return_value(reply, value);
                         return TRUE;
                     }),
                     nullptr);
    // The reload makes the page see the newly registered echo handler. The load-changed handler is
    // connected before the loop turns again, so the finish event cannot be missed.
    webkit_web_view_reload(view);
    bool loaded = false;
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* flag) {
                         if (event == WEBKIT_LOAD_FINISHED) *flag = true;
                     }),
                     &loaded);
    bench::pump_until([&] { return loaded; });

    // Each body awaits its calls one after another, then returns the batch's elapsed milliseconds
    // as text.
    const std::string batch = std::to_string(calls);
    const std::string echo_batch = "const start = performance.now();"
                                   "for (let i = 0; i < " +
                                   batch +
                                   "; ++i) await window.webkit.messageHandlers.echo.postMessage('ping');"
                                   "return String(performance.now() - start);";
    const std::string bridge_batch = "const start = performance.now();"
                                     "for (let i = 0; i < " +
                                     batch +
                                     "; ++i) await window.__TESKAN__.invoke('ping');"
                                     "return String(performance.now() - start);";
    // One call on each channel must come back as exactly "pong ping" before any timing starts.
    const std::string check =
        run_in_page(view, "return String(await window.__TESKAN__.invoke('ping')) + ' ' + "
                          "String(await window.webkit.messageHandlers.echo.postMessage('ping'));");
    if (check != "pong ping") {
        std::fprintf(stderr, "the page cannot call both channels: %s\n", check.c_str());
        return 1;
    }
    // One untimed batch on each channel comes first, so first-run costs stay out of the figures.
    run_in_page(view, echo_batch); // warm-up
    run_in_page(view, bridge_batch);

    // Batches alternate so that drift in the machine's load touches both alike.
    std::vector<double> echo_us, bridge_us;
    for (int i = 0; i < batches; ++i) {
        // Converts a batch's milliseconds to microseconds per call. For example, 100 ms over 2000
        // calls is 100 × 1000 / 2000 = 50 µs.
        echo_us.push_back(std::atof(run_in_page(view, echo_batch).c_str()) * 1000.0 / calls);
        bridge_us.push_back(std::atof(run_in_page(view, bridge_batch).c_str()) * 1000.0 / calls);
    }
    // Each side's figure is the median of its per-batch means, which damps a single disturbed
    // batch.
    double echo = median(echo_us);
    double bridge = median(bridge_us);
    std::printf("round trip, median of %d batches of %d sequential calls\n", batches, calls);
    std::printf("  bare WebKit script-message echo: %8.1f us\n", echo);
    std::printf("  bridge (key, access check, handler, reply): %8.1f us\n", bridge);
    // For example, bridge 60 µs against echo 50 µs gives 1.200, which is within the goal.
    std::printf("  ratio: %.3f (goal: at most 1.25)\n", bridge / echo);
    return 0;
}
