/*
 * GUI tests in WebKit web views that check which pages may reach native commands. They cover
 * grants per window for a remote origin, the per-run invoke key that raw messages must carry, the
 * missing bridge in subframes, and the Content-Security-Policy header with its script hash and a
 * nonce per response. Each test serves pages from an HttpServer or the app's assets, calls
 * start(), and may add a capability while the app runs. It then opens windows, runs scripts and
 * inspects calls, which holds only the commands that got through.
 */
#include "framework/private_scheme.h"
#include "gui_app.h"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace teskan::framework::testing {
namespace {

const char* const plain_page = "<!doctype html><html><body>remote</body></html>";

class AccessTest : public GuiTest {
  protected:
    // Each test gets its own server, so pages registered in one test are not seen by another.
    HttpServer server;
};

TEST_F(AccessTest, RemotePageIsAdmittedOnlyInTheGrantedWindow) {
    server.page("/app.html", plain_page);
    start();
    // Granted while the application runs, as a setup hook grants the server's origin.
    ASSERT_TRUE(
        app->authority().add_capability(grant("hosted", {"remote"}, false, {server.origin() + "/*"})));
    struct Case {
        std::string window;
        WindowPage page;
        std::string outcome;
    };
    // Each outcome is the JSON that invoke_script reports: a success flag and the answer, or
    // false, the refusal message and one more value. "remote2" loads a local page, but no
    // capability names that window.
    const std::vector<Case> cases = {
        {"remote", WindowPage::external(server.url("/app.html")), R"([true,"pong"])"},
        {"other", WindowPage::external(server.url("/app.html")),
         R"([false,"Command ping not allowed by ACL",false])"},
        // The window "main" holds the grant for the embedded pages only.
        {"main", WindowPage::external(server.url("/app.html")),
         R"([false,"Command ping not allowed by ACL",false])"},
        {"remote2", WindowPage::app("index.html"), R"([false,"Command ping not allowed by ACL",false])"},
    };
    for (const Case& c : cases) {
        Window& window = open(c.window, c.page);
        ScriptResult result = run_script(window, invoke_script("ping"));
        EXPECT_EQ(result.json, c.outcome) << c.window;
    }
    // Only the "remote" window got through, and the recorded call carries its label and the exact
    // page URL.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].window_label, "remote");
    EXPECT_EQ(calls[0].page_url, server.url("/app.html"));
}

TEST_F(AccessTest, MessageWithoutTheKeyIsRefusedBeforeTheAccessCheck) {
    start();
    Window& window = open("main", WindowPage::app("index.html"));
    // "secret" is not granted: had these reached the access check, they would fail with its text.
    for (const std::string& message : {std::string(R"('guess\0jsecret\0\0{}')"),
                                       std::string(R"('\0jsecret\0\0{}')"), std::string(R"('jsecret\0\0{}')"),
                                       std::string("{cmd: 'secret', payload: '{}'}"), std::string("42")}) {
        ScriptResult result =
            run_script(window, "return await window.webkit.messageHandlers.teskan.postMessage(" + message +
                                   ").then(v => ['answered', v], e => [e instanceof Error, e.message]);");
        // Every message gets the key error rather than the ACL text, which shows the key check
        // runs before the access check.
        EXPECT_EQ(result.json, R"([true,"the call does not carry this run's invoke key"])") << message;
    }
    EXPECT_TRUE(calls.empty());
}

TEST_F(AccessTest, FramesOtherThanTheTopFrameHaveNoBridgeAndCannotCall) {
    // The top page grants itself every chance: both origins are granted in this window, so only the
    // missing key and the missing bridge can refuse the frames.
    const std::string frame_script = R"(<script>
(async () => {
  const report = { bridge: typeof window.__TESKAN__ };
  try {
    await window.webkit.messageHandlers.teskan.postMessage({ cmd: 'ping', payload: '{}' });
    report.post = 'answered';
  } catch (e) {
    report.post = 'refused';
  }
  try {
    await parent.__TESKAN__.invoke('ping');
    report.parent = 'answered';
  } catch (e) {
    report.parent = 'blocked';
  }
  parent.postMessage(JSON.stringify(report), '*');
})();
</script>)";
    // The frame is served under the "localhost" host, so its origin differs from the top page's;
    // the srcdoc frame shares the top page's origin.
    server.page("/frame.html", "<!doctype html><html><body>" + frame_script + "</body></html>");
    // The top page collects the JSON reports that frames post to it in window.reports.
    server.page("/top.html",
                "<!doctype html><html><body><script>window.reports = [];"
                "addEventListener('message', e => window.reports.push(JSON.parse(e.data)));</script>"
                "<iframe src='" +
                    server.url("/frame.html", "localhost") +
                    "'></iframe>"
                    "<iframe srcdoc='<p>same origin</p>'></iframe></body></html>");
    start();
    // Both origins are granted to "main", so an ACL refusal can't be what stops the frames.
    ASSERT_TRUE(app->authority().add_capability(
        grant("both", {"main"}, false, {server.origin() + "/*", server.origin("localhost") + "/*"})));
    Window& window = open("main", WindowPage::external(server.url("/top.html")));
    // Waits until the one cross-origin frame has posted its report; the srcdoc frame posts
    // nothing.
    ASSERT_TRUE(wait_script_true(window, "return window.reports.length === 1;"));
    ScriptResult result = run_script(
        window,
        "return [window.reports[0], typeof document.querySelectorAll('iframe')[1].contentWindow.__TESKAN__, "
        "typeof window.__TESKAN__];");
    // The frame has no bridge, its raw post is refused, and reaching into the cross-origin parent
    // throws. The same-origin srcdoc frame also lacks __TESKAN__, while the top window has it as
    // an object.
    EXPECT_EQ(result.json,
              R"([{"bridge":"undefined","post":"refused","parent":"blocked"},"undefined","object"])");
    EXPECT_TRUE(calls.empty());
}

TEST_F(AccessTest, PolicyHeaderCarriesTheHashAndAFreshNonce) {
    const std::string hashed = "window.hashed = 1;";
    // The style nonce placeholder is replaced with a fresh nonce in each response, and the hash of
    // hashed is sent as a script source.
    assets->page("/csp.html",
                 "<!doctype html><html><head>"
                 "<style nonce=\"" +
                     std::string(style_nonce_placeholder) +
                     "\">#with { color: rgb(1, 2, 3); }</style>"
                     "<style>#without { color: rgb(4, 5, 6); }</style></head><body>"
                     "<p id=\"with\">a</p><p id=\"without\">b</p>"
                     "<script>" +
                     hashed + "</script><script>window.unhashed = 1;</script></body></html>",
                 {CspHash{CspHash::Script, sha256_source(hashed)}});
    start();
    Window& window = open("main", WindowPage::app("csp.html"));

    ScriptResult page = run_script(window, "return [window.hashed, typeof window.unhashed,"
                                           " getComputedStyle(document.getElementById('with')).color,"
                                           " getComputedStyle(document.getElementById('without')).color,"
                                           " document.querySelector('style').nonce];");
    ASSERT_TRUE(page.ok) << page.json;
    // The nonce is the last element of the JSON array, so the last `","` comes just before it.
    // Skipping those three characters and dropping the trailing `"]` gives substr(at + 3, size -
    // at - 5).
    const std::string nonce_start = R"(",")";
    std::size_t at = page.json.rfind(nonce_start);
    ASSERT_NE(at, std::string::npos) << page.json;
    std::string nonce = page.json.substr(at + 3, page.json.size() - at - 5);
    // The hashed script ran and the other did not; the style with the nonce applies, the one without
    // is dropped (the text stays black).
    const std::string expected = R"x([1,"undefined","rgb(1, 2, 3)","rgb(0, 0, 0)",")x" + nonce + R"x("])x";
    EXPECT_EQ(page.json, expected);
    // The nonce is 32 characters long, which is also the length cut from each header below.
    EXPECT_EQ(nonce.size(), 32u);
    // The header as the engine received it, asked for twice more: each answer has its own nonce.
    ScriptResult fetched =
        run_script(window, "const policies = [];"
                           "for (let i = 0; i < 2; ++i) {"
                           "  const response = await fetch(location.href);"
                           "  policies.push(response.headers.get('Content-Security-Policy'));"
                           "}"
                           "return policies;");
    ASSERT_TRUE(fetched.ok) << fetched.json;
    std::string hash_part = "script-src 'self' " + sha256_source(hashed) + ";";
    EXPECT_NE(fetched.json.find(hash_part), std::string::npos) << fetched.json;
    std::string nonce_part = "style-src 'self' 'unsafe-inline' 'nonce-";
    std::size_t first = fetched.json.find(nonce_part);
    // The search starts after the first match, so it finds the second header's directive; the
    // ASSERT fails if only one header carries it.
    std::size_t second = fetched.json.find(nonce_part, first + 1);
    ASSERT_NE(second, std::string::npos) << fetched.json;
    std::string first_nonce = fetched.json.substr(first + nonce_part.size(), 32);
    std::string second_nonce = fetched.json.substr(second + nonce_part.size(), 32);
    EXPECT_NE(first_nonce, second_nonce);
    // Both nonces also differ from the one used at page load.
    EXPECT_NE(first_nonce, nonce);
}

} // namespace
} // namespace teskan::framework::testing
