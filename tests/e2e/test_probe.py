"""teskan-probe: the probe page in a window labelled "probe", ending with its verdict."""

import json
import os

from shell_fixture import ShellTestCase

PROBE = os.environ.get("TESKAN_PROBE", "teskan-probe")


class ProbeTest(ShellTestCase):
    def test_a_viable_engine_prints_one_line_and_exits_zero(self):
        shell = self.shell(program=PROBE)
        code = shell.wait()
        out, err = shell.output()
        self.assertEqual(code, 0, err)
        self.assertTrue(out.endswith('"__required_missing":[],"__verdict":"VIABLE"}\n'), out)
        self.assertEqual(out.count("\n"), 1)
        report = json.loads(out)
        self.assertTrue(report["native.queue_put_then_list"])
        self.assertEqual(report["native.capabilities"]["platform"], "linux")
        # The probe removes what it put.
        queue = os.path.join(shell.data, "share", "org.holloweskarn.teskan", "offline-queue")
        self.assertEqual([name for name in os.listdir(queue) if name.endswith(".entry")], [])
