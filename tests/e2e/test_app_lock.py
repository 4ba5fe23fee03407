"""The app lock through the fingerprint tools, with small stand-ins for the tools on PATH."""

import os
import stat
import tempfile
import shutil

from shell_fixture import PATIENCE, ShellTestCase

UNAVAILABLE = ("This computer has no fingerprint set up for your account (fprintd). Linux has no standard "
               "way for an app to ask for your password or face, so lock your desktop session instead.")


class AppLockTest(ShellTestCase):
    def tools(self, list_script, verify_script):
        """A directory holding fprintd-list and fprintd-verify, put first on PATH."""
        directory = tempfile.mkdtemp(prefix="teskan-fprintd-")
        self.addCleanup(shutil.rmtree, directory, True)
        for name, body in (("fprintd-list", list_script), ("fprintd-verify", verify_script)):
            path = os.path.join(directory, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + body + "\n")
            os.chmod(path, stat.S_IRWXU)
        return {"PATH": directory + ":" + os.environ["PATH"], "USER": "tester"}

    def run_page(self, script, name, env):
        server = self.hosted()
        server.pages["/"] = script
        self.shell(server.url, extra_env=env)
        return server.wait_for(name)

    def test_status_and_verification_with_an_enrolled_finger(self):
        # fprintd-verify matches once the test releases it, which it does when the page has had the
        # answer to a call made after the verification began (within the shell's 60 s limit).
        release = os.path.join(tempfile.mkdtemp(prefix="teskan-release-"), "release")
        self.addCleanup(shutil.rmtree, os.path.dirname(release), True)
        env = self.tools('[ "$1" = tester ] && printf "Fingerprints for user tester:\\n  - #0: right-index-finger\\n"',
                         "i=0; while [ ! -e '%s' ]; do i=$((i+1)); [ $i -gt %d ] && exit 1; sleep 0.05; done\n"
                         "echo 'Verify result: verify-match (done)'" % (release, PATIENCE * 20))
        server = self.hosted()
        server.pages["/"] = """
            const verification = call("app_lock_authenticate", { reason: "unlock" });
            // The window answers other calls while the tool runs.
            const stats = await call("queue_stats", {});
            await report("stats", stats);
            const order = ["stats"];
            const verified = await verification;
            order.push("verified");
            await report("lock", { status: await call("app_lock_status", {}), verified, stats, order,
                                   no_reason: await call("app_lock_authenticate", {}) });
        """
        self.shell(server.url, extra_env=env)
        server.wait_for("stats")
        open(release, "w").close()
        r = server.wait_for("lock")
        self.assertEqual(r["status"], {"ok": True, "value": {"available": True, "method": "fingerprint",
                                                              "reason": None}})
        self.assertEqual(r["verified"], {"ok": True, "value": True})
        self.assertTrue(r["stats"]["ok"])
        self.assertEqual(r["order"], ["stats", "verified"])
        self.assertEqual(r["no_reason"], {"ok": False, "value": "invalid args `reason` for command "
                                          "`app_lock_authenticate`: command app_lock_authenticate missing required key reason"})

    def test_no_finger_and_no_match(self):
        env = self.tools("echo 'User tester has no fingers enrolled'", "echo 'verify-no-match' >&2; exit 1")
        r = self.run_page("""
            await report("lock", { status: await call("app_lock_status", {}),
                                   verified: await call("app_lock_authenticate", { reason: "" }) });
        """, "lock", env)
        self.assertEqual(r["status"], {"ok": True, "value": {"available": False, "method": "none",
                                                              "reason": UNAVAILABLE}})
        self.assertEqual(r["verified"], {"ok": True, "value": False})

    def test_missing_tools(self):
        empty = tempfile.mkdtemp(prefix="teskan-fprintd-")
        self.addCleanup(shutil.rmtree, empty, True)
        r = self.run_page("""
            await report("lock", { status: await call("app_lock_status", {}),
                                   verified: await call("app_lock_authenticate", { reason: "x" }) });
        """, "lock", {"PATH": empty + ":/usr/bin:/bin", "USER": "tester"})
        self.assertEqual(r["status"]["value"], {"available": False, "method": "none", "reason": UNAVAILABLE})
        self.assertEqual(r["verified"], {"ok": False, "value": UNAVAILABLE})
