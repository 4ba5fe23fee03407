"""How start-up ends when the application cannot be built."""

import os

from shell_fixture import ShellTestCase


class StartUpTest(ShellTestCase):
    def test_without_a_display_the_build_failure_is_a_reported_panic(self):
        shell = self.shell("https://example.test", unset=("DISPLAY", "WAYLAND_DISPLAY"))
        self.assertEqual(shell.wait(), 101)
        out, err = shell.output()
        self.assertEqual(out, "")
        self.assertRegex(err, r"^TESKAN: The TESKAN shell's native library panicked at src/shell/run_shell\.cpp:"
                              r"\d+:\d+\n\nfailed to run the TESKAN shell: [^\n]+\n\n")
        # The setup hook never ran, so no crash file was written.
        self.assertFalse(os.path.exists(os.path.join(shell.data, "share", "org.holloweskarn.teskan", "crash")))
