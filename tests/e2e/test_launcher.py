"""The launcher finds the server and hands the window over to the hosted application."""

import os
import time

from shell_fixture import FailingPort, ShellTestCase

LOADED = 'await report("loaded", { href: location.href, history: history.length });'


def press_until_requested(shell, server, keys, path, count, timeout=60):
    """Presses keys until the server has seen path count times.

    For a view that shows at a moment the test cannot see: keys that fall on the connecting view
    find nothing to focus or press, so they are repeated until they take effect.
    """
    deadline = time.monotonic() + timeout
    while True:
        shell.press(*keys)
        try:
            return server.wait_for_request(path, count, timeout=1)
        except AssertionError:
            if time.monotonic() > deadline:
                raise AssertionError("%s never led to request %d of %s; requests: %s"
                                     % (" ".join(keys), count, path, server.requests)) from None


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
        time.sleep(0.5)  # the offline view is drawn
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
                press_until_requested(shell, server, keys, path, count=2)
                loaded = server.wait_for("loaded")
                self.assertEqual(loaded, {"href": server.url + "/app", "history": 1})
                self.assertEqual(server.requests.count("/manifest.json"), 2 if path == "/manifest.json" else 1)
                self.assertEqual(elsewhere.requests, [])
                shell.close()

    def test_a_refused_address_keeps_the_shell_up_and_quiet(self):
        shell = self.shell("ftp://files.example.test")
        shell.window_id()
        time.sleep(2)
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
            const targets = ["https://example.test/", "teskan://localhost/probe.html",
                             "http://localhost:" + location.port + "/", "data:text/html,hi"];
            for (const target of targets) { location.href = target; await sleep(700); }
            history.back();
            await sleep(700);
            await report("still", { href: location.href, history: history.length });
        """, "first")
        still = server.wait_for("still")
        self.assertEqual(still, {"href": server.url + "/", "history": 1})
        self.assertEqual(server.requests.count("/"), 1)

    def test_same_origin_navigation_is_allowed(self):
        server = self.hosted()
        server.pages["/"] = 'location.href = "/second";'
        server.pages["/second"] = 'await report("second", location.pathname);'
        self.shell(server.url)
        self.assertEqual(server.wait_for("second"), "/second")
