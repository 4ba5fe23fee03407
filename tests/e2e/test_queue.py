"""The durable queue as a hosted page uses it, through the real bridge."""

import shutil
import tempfile

from shell_fixture import ShellTestCase

ROUND_TRIP = """
    const results = {};
    results.put = await call("queue_put", { key: "job-1", kind: "note", payload: [1, 2, 255] });
    results.put_photo = await call("queue_put", { key: "a", kind: "photo", payload: [] });
    results.bad_key = await call("queue_put", { key: "../escape", kind: "note", payload: [] });
    results.bad_byte = await call("queue_put", { key: "b", kind: "note", payload: [256] });
    results.list = await call("queue_list", {});
    results.notes = await call("queue_list", { kind: "note" });
    results.get = await call("queue_get", { key: "job-1" });
    results.missing = await call("queue_get", { key: "nothing" });
    results.stats = await call("queue_stats", {});
    results.location = await call("queue_location", {});
    results.remove = await call("queue_remove", { key: "job-1" });
    results.after = await call("queue_list", {});
    await report("round_trip", results);
"""

# 40 MiB of bytes that are not all alike, put and read back; only a digest travels to the fixture.
LARGE = """
    const size = 40 * 1024 * 1024;
    const payload = new Array(size);
    for (let i = 0; i < size; i++) payload[i] = (i * 7 + (i >> 13)) & 255;
    const put = await call("queue_put", { key: "large", kind: "photo", payload });
    const got = await call("queue_get", { key: "large" });
    let same = got.ok && got.value.payload.length === size;
    for (let i = 0; same && i < size; i++) same = got.value.payload[i] === payload[i];
    const over = await call("queue_put", { key: "over", kind: "photo", payload: payload.concat([0]) });
    await report("large", { put, same, over, stats: await call("queue_stats", {}) });
"""


class QueueTest(ShellTestCase):
    def run_page(self, script, name, data=None):
        server = self.hosted()
        server.pages["/"] = script
        shell = self.shell(server.url, data=data)
        return shell, server.wait_for(name)

    def test_put_list_get_count_and_remove(self):
        shell, r = self.run_page(ROUND_TRIP, "round_trip")
        self.assertEqual(r["put"], {"ok": True, "value": None})
        self.assertEqual(r["bad_key"]["ok"], False)
        self.assertEqual(r["bad_byte"], {"ok": False, "value":
                         "invalid args `payload` for command `queue_put`: invalid value: integer `256`, expected u8"})
        entry = {"key": "job-1", "kind": "note", "payload": [1, 2, 255]}
        photo = {"key": "a", "kind": "photo", "payload": []}
        self.assertEqual(r["list"], {"ok": True, "value": [photo, entry]})
        self.assertEqual(r["notes"], {"ok": True, "value": [entry]})
        self.assertEqual(r["get"], {"ok": True, "value": entry})
        self.assertEqual(r["missing"], {"ok": True, "value": None})
        self.assertEqual(r["stats"], {"ok": True, "value": {"entries": 2, "bytes_used": 49 + 39}})
        self.assertEqual(r["location"]["value"], shell.data + "/share/org.holloweskarn.teskan/offline-queue")
        self.assertEqual(r["after"], {"ok": True, "value": [photo]})

    def test_a_40_mib_payload_goes_in_and_comes_back(self):
        _, r = self.run_page(LARGE, "large")
        self.assertEqual(r["put"], {"ok": True, "value": None})
        self.assertTrue(r["same"])
        self.assertFalse(r["over"]["ok"])
        self.assertEqual(r["stats"]["value"]["entries"], 1)

    def test_an_entry_survives_a_restart(self):
        data = tempfile.mkdtemp(prefix="teskan-e2e-")
        self.addCleanup(shutil.rmtree, data, True)
        first, r = self.run_page(
            'await report("put", await call("queue_put", { key: "survivor", kind: "note", payload: [42] }));',
            "put", data)
        self.assertTrue(r["ok"])
        first.stop()
        _, r = self.run_page('await report("list", await call("queue_list", {}));', "list", data)
        self.assertEqual(r, {"ok": True, "value": [{"key": "survivor", "kind": "note", "payload": [42]}]})
