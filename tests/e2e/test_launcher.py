"""The launcher finds the server and hands the window over to the hosted application."""

import os

from shell_fixture import FailingPort, ShellTestCase

LOADED = 'await report("loaded", { href: location.href, history: history.length });'


def launcher_view(frame):
    """Which of the launcher's views a frame shows, told by its shapes: the connecting view has the
    spinner (a small square block), the offline view its two buttons (blocks at least 40 px tall and
    200 px wide); the view of a refused address has the heading and the message, and neither."""
    blocks = frame.blocks()
    if any(height >= 40 and width >= 200 for _, height, _, width in blocks):
        return "offline"
    if any(20 <= height <= 40 and width <= 40 for _, height, _, width in blocks):
        return "connecting"
    return "refused" if len(blocks) >= 2 else "blank"


def shows(view):
    return lambda frame: launcher_view(frame) == view


class LauncherTest(ShellTestCase):
    def test_hands_over_when_the_manifest_answers_with_any_status(self):
        for status in (200, 404, 500):
            with self.subTest(status=status):
                server = self.hosted(manifest_status=status)
                server.pages["/"] = LOADED
                shell = self.shell(server.url)
                loaded = server.wait_for("loaded")
                self.assertEqual(loaded["href"], server.url + "/")
                # The launcher replaced its own history entry.
                self.assertEqual(loaded["history"], 1)
                self.assertEqual(server.requests[:2], ["/manifest.json", "/"])
                shell.close()

    def test_try_again_after_the_offline_view(self):
        failing = FailingPort()
        port = failing.port
        shell = self.shell("http://127.0.0.1:%d" % port)
        failing.wait_for_attempt()
        shell.wait_for_frame(shows("offline"), "the offline view")
        shell.screenshot(os.path.join(os.environ.get("TESKAN_SHOTS", "/tmp"), "launcher-offline.png"))
        server = self.hosted(port=port)
        server.pages["/"] = LOADED
        shell.press("Tab", "Return")  # the first focusable element is "Try again"
        server.wait_for("loaded")
        self.assertEqual(server.requests[:2], ["/manifest.json", "/"])

    def test_open_the_copy_on_this_device_skips_the_test(self):
        failing = FailingPort()
        port = failing.port
        shell = self.shell("http://127.0.0.1:%d" % port)
        failing.wait_for_attempt()
        shell.wait_for_frame(shows("offline"), "the offline view")
        server = self.hosted(port=port)
        server.pages["/"] = LOADED
        shell.press("Tab", "Tab", "Return")
        server.wait_for("loaded")
        self.assertEqual(server.requests, ["/"])

    def test_an_address_with_a_user_name_and_password(self):
        # The test request goes to the origin without them (the engine would not send it with them);
        # the hand-over keeps them, and the page that asks for them opens.
        server = self.hosted(credentials="user:pw")
        server.pages["/app"] = LOADED
        self.shell("http://user:pw@localhost:%d/app" % server.port)
        loaded = server.wait_for("loaded")
        self.assertEqual(server.requests[0], "/manifest.json")
        self.assertEqual(loaded, {"href": "http://localhost:%d/app" % server.port, "history": 1})

    def test_a_hand_over_redirected_to_another_origin_ends_in_the_offline_view(self):
        # The shell refuses the redirect, so the launcher stays; at its time limit the offline view
        # shows, and either button works (the server no longer redirects).
        for button, keys, path in (("Try again", ("Tab", "Return"), "/manifest.json"),
                                   ("Open the copy on this device", ("shift+Tab", "Return"), "/app")):
            with self.subTest(button=button):
                elsewhere = self.hosted()
                server = self.hosted()
                server.redirects["/app"] = elsewhere.url + "/"
                server.pages["/app"] = LOADED
                shell = self.shell(server.url + "/app")
                server.wait_for_request("/app")
                shell.wait_for_frame(shows("offline"), "the offline view")
                shell.press(*keys)
                server.wait_for_request(path, 2)
                loaded = server.wait_for("loaded")
                self.assertEqual(loaded, {"href": server.url + "/app", "history": 1})
                self.assertEqual(server.requests.count("/manifest.json"), 2 if path == "/manifest.json" else 1)
                self.assertEqual(elsewhere.requests, [])
                shell.close()

    def test_a_refused_address_keeps_the_shell_up_and_quiet(self):
        shell = self.shell("ftp://files.example.test")
        # The launcher has asked for the address and shown the refusal: all it will do.
        shell.wait_for_frame(shows("refused"), "the refusal")
        shell.screenshot(os.path.join(os.environ.get("TESKAN_SHOTS", "/tmp"), "launcher-refused.png"))
        self.assertIsNone(shell.process.poll())
        shell.stop()
        out, err = shell.output()
        self.assertEqual((out, err), ("", ""))


class HostedPageTest(ShellTestCase):
    def start(self, script, name):
        server = self.hosted()
        server.pages["/"] = script
        self.shell(server.url)
        return server, server.wait_for(name)

    def test_holds_the_hosted_grants_and_nothing_else(self):
        _, calls = self.start("""
            const results = {};
            for (const [command, args] of [
                ["native_capabilities", {}], ["queue_stats", {}], ["queue_location", {}],
                ["queue_list", {}], ["queue_get", { key: "none" }],
                ["server_url", {}], ["report_probe", { result: "{}" }],
                ["plugin:fs|read_file", { path: "/etc/passwd" }], ["plugin:dialog|open", {}],
                ["plugin:notification|cancel", {}], ["no_such_command", {}],
            ]) results[command] = await call(command, args);
            await report("calls", results);
        """, "calls")
        for granted in ("native_capabilities", "queue_stats", "queue_location", "queue_list", "queue_get"):
            self.assertTrue(calls[granted]["ok"], (granted, calls[granted]))
        for refused in ("server_url", "report_probe", "plugin:fs|read_file", "plugin:dialog|open",
                        "plugin:notification|cancel", "no_such_command"):
            self.assertEqual(calls[refused], {"ok": False, "value": "Command %s not allowed by ACL" % refused})
        self.assertEqual(calls["queue_get"]["value"], None)
        self.assertTrue(calls["queue_location"]["value"].endswith("/org.holloweskarn.teskan/offline-queue"))

    def test_navigation_stays_on_the_server_origin(self):
        server, _ = self.start("""
            await report("first", location.href);
            // A navigation starts on the next turn of the page's loop, and the shell has decided on it
            // once a call sent after that is answered. One it let through fires "beforeunload": the
            // page stops there, as trying the next address would cancel that load and hide the fault.
            const decided = async () => { await sleep(0); await call("native_capabilities", {}); };
            let trying = null;
            const left = [];
            addEventListener("beforeunload", () => left.push(trying));
            const targets = ["https://example.test/", "teskan://localhost/probe.html",
                             "http://localhost:" + location.port + "/", "data:text/html,hi"];
            for (const target of targets) {
                trying = target;
                location.href = target;
                await decided();
                if (left.length) break;
            }
            if (!left.length) {
                trying = "back";
                history.back();
                await decided();
            }
            await report("still", { href: location.href, history: history.length, left });
        """, "first")
        still = server.wait_for("still")
        self.assertEqual(still, {"href": server.url + "/", "history": 1, "left": []})
        self.assertEqual(server.requests.count("/"), 1)

    def test_same_origin_navigation_is_allowed(self):
        server = self.hosted()
        server.pages["/"] = 'location.href = "/second";'
        server.pages["/second"] = 'await report("second", location.pathname);'
        self.shell(server.url)
        self.assertEqual(server.wait_for("second"), "/second")
