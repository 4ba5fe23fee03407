// The probe in headless Chromium, with a stub bridge whose queue follows the shell's rules and a
// stand-in for the probe collector.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServers, launchBrowser, openPage, PATIENCE } from "./harness.mjs";

const BASE_REQUIRED = [
  "isSecureContext", "crypto.getRandomValues", "crypto.subtle.AES_GCM_roundtrip", "indexedDB.write_read",
  "indexedDB.stores_Blob", "indexedDB.version_upgrade", "localStorage", "blob.createObjectURL", "FileReader",
];
const NATIVE_REQUIRED = [
  "native.queue_put_then_list", "native.payload_survives_round_trip", "native.queue_remove",
  "native.refuses_path_traversal", "native.queue_stats_answers_what_estimate_could_not",
];
// Every key a run can record, in the order a run records them.
const RECORD_ORDER = [
  "origin", "isSecureContext", "userAgent",
  "indexedDB.write_read", "indexedDB.stores_Blob", "indexedDB.stores_Date", "indexedDB.version_upgrade", "indexedDB.error",
  "crypto.getRandomValues", "crypto.subtle.AES_GCM_roundtrip", "crypto.subtle.error",
  "serviceWorker.inNavigator", "serviceWorker.register", "serviceWorker.register_error",
  "storage.estimate_quota_bytes", "storage.persist_available", "storage.error",
  "localStorage", "localStorage.error",
  "blob.createObjectURL", "anchor.download_supported", "blob.error",
  "input.capture_attr", "FileReader",
  "native.bindings_present", "native.capabilities", "native.queue_put_then_list", "native.payload_survives_round_trip",
  "native.queue_stats_entries", "native.queue_stats_bytes_used", "native.queue_stats_answers_what_estimate_could_not",
  "native.queue_remove", "native.queue_location", "native.refuses_path_traversal", "native.error",
  "__required_missing", "__verdict",
];
const NATIVE_KEYS = RECORD_ORDER.filter((k) => k.startsWith("native.") && k !== "native.bindings_present");

let servers;
let browser;
let probe;

before(async () => {
  servers = await startServers();
  browser = await launchBrowser();
  probe = servers.pageUrl("probe.html");
});

after(async () => {
  await browser?.close();
  servers?.stop();
});

async function until(condition, what) {
  const deadline = Date.now() + PATIENCE;
  while (Date.now() < deadline) {
    const value = await condition();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`gave up waiting for ${what}`);
}

// The report handed to report_probe, or, without a bridge, the one posted to the collector.
async function reportOf(opened, { viaCollector = false } = {}) {
  const { page, collected } = opened;
  if (viaCollector) return (await until(() => collected.find((c) => c.path === "/report"), "the collector's report")).body;
  await page.waitForFunction(() => window.__stubReports.length > 0);
  return page.evaluate(() => window.__stubReports[0]);
}

function display(page) {
  return page.evaluate(() => document.getElementById("out").textContent);
}

function commandsOf(calls) {
  return calls.map(([command]) => command);
}

test("a full run in the shell reports one compact, ordered, viable record", async () => {
  const opened = await openPage(browser, probe, { collector: "capture" });
  const { page, calls, collected, context } = opened;
  const text = await reportOf(opened);
  const record = JSON.parse(text);

  assert.equal(text, JSON.stringify(record), "compact JSON");
  assert.ok(text.includes('"__verdict":"VIABLE"'));
  assert.deepEqual(record.__required_missing, []);
  const keys = Object.keys(record);
  assert.deepEqual(keys.slice(-2), ["__required_missing", "__verdict"]);
  assert.deepEqual(keys, RECORD_ORDER.filter((k) => k in record), "keys in the order the run meets them");
  for (const key of [...BASE_REQUIRED, ...NATIVE_REQUIRED]) assert.equal(record[key], true, key);
  assert.equal(record["native.capabilities"].platform, "linux");
  assert.equal(record["native.queue_location"], "/home/tech/.local/share/org.holloweskarn.teskan/offline-queue");
  assert.ok(record["native.queue_stats_bytes_used"] > 0);

  // The native calls, in order, with what they carry.
  assert.deepEqual(commandsOf(calls), [
    "native_capabilities", "queue_put", "queue_list", "queue_stats", "queue_remove", "queue_list",
    "queue_location", "queue_put", "report_probe",
  ]);
  const [, put] = calls[1];
  assert.match(put.key, /^probe\d+$/);
  assert.deepEqual(put, { key: put.key, kind: "action", payload: [1, 2, 3, 250, 255] });
  assert.deepEqual(calls[4][1], { key: put.key });
  assert.deepEqual(calls[7][1], { key: "../escape", kind: "action", payload: [1] });
  assert.deepEqual(calls[8][1], { result: text });

  // Shown indented, kept for whoever looks, and the collector only heard the beacon: in the shell
  // report_probe never answers.
  assert.equal(await display(page), JSON.stringify(record, null, 2));
  assert.equal(await page.evaluate(() => window.__probeResult), text);
  assert.deepEqual(collected, [{ path: "/beacon", body: "started" }]);
  await context.close();
});

test("without the bridge only the engine's keys decide and the collector gets the report", async () => {
  const opened = await openPage(browser, probe, { collector: "capture", stub: { bridge: false }, fakeClock: true });
  const text = await reportOf(opened, { viaCollector: true });
  const record = JSON.parse(text);
  assert.equal(record["native.bindings_present"], false);
  assert.deepEqual(Object.keys(record).filter((k) => k.startsWith("native.")), ["native.bindings_present"]);
  assert.deepEqual(record.__required_missing, []);
  assert.equal(record.__verdict, "VIABLE");
  assert.deepEqual(opened.collected[0], { path: "/beacon", body: "started" });
  assert.equal(await display(opened.page), JSON.stringify(record, null, 2));

  // The run has ended, so the watchdog was called off: no second report.
  await opened.page.waitForFunction(() => window.__probeResult !== undefined);
  await opened.page.clock.runFor(25000);
  await opened.page.evaluate(() => fetch("http://127.0.0.1:8899/marker", { method: "POST", mode: "no-cors", body: "" }));
  assert.deepEqual(opened.collected.map((c) => c.path), ["/beacon", "/report", "/marker"]);
  await opened.context.close();
});

test("faults of the shell's queue are recorded and judged", async () => {
  const cases = [
    {
      name: "the put fails: every later native key stays absent",
      stub: { fail: { queue_put: "could not write the queue entry: No space left on device (os error 28)" } },
      error: "could not write the queue entry: No space left on device (os error 28)",
      recorded: ["native.capabilities", "native.error"],
      missing: NATIVE_REQUIRED,
    },
    {
      name: "the statistics never answer: timed out, missing keys in required order",
      stub: { hang: ["queue_stats"] },
      stallAt: "queue_stats",
      error: "Error: timed out: queue_stats",
      recorded: ["native.capabilities", "native.queue_put_then_list", "native.payload_survives_round_trip", "native.error"],
      missing: ["native.queue_remove", "native.refuses_path_traversal", "native.queue_stats_answers_what_estimate_could_not"],
    },
    {
      name: "the payload comes back changed",
      stub: { corruptPayload: true },
      missing: ["native.payload_survives_round_trip"],
    },
    {
      name: "a path-traversal key is accepted",
      stub: { acceptAnyKey: true },
      missing: ["native.refuses_path_traversal"],
    },
    {
      name: "the path-traversal put never answers, which counts as a refusal",
      stub: { hangKey: "../escape" },
      stallAt: "queue_put:../escape",
      missing: [],
    },
  ];
  for (const c of cases) {
    const opened = await openPage(browser, probe, { collector: "capture", stub: c.stub, fakeClock: true });
    const { page, context } = opened;
    if (c.stallAt) {
      // "command" or "command:key": wait until that call is pending, then let its time run out.
      await page.waitForFunction(([command, key]) => window.__stubCalls.some(
        ([name, args]) => name === command && (key === undefined || args.key === key)), c.stallAt.split(":"));
      await page.clock.runFor(8000);
    }
    const record = JSON.parse(await reportOf(opened));
    if (c.error) assert.equal(record["native.error"], c.error, c.name);
    if (c.recorded) {
      assert.deepEqual(NATIVE_KEYS.filter((k) => k in record), c.recorded, c.name);
    } else {
      assert.equal("native.error" in record, false, c.name);
    }
    assert.deepEqual(record.__required_missing, c.missing, c.name);
    assert.equal(record.__verdict, c.missing.length === 0 ? "VIABLE" : "NOT VIABLE", c.name);
    await context.close();
  }
});

test("a report that cannot be delivered is noted under the display", async () => {
  const cases = [
    {
      name: "report_probe refused: the collector still gets the report",
      options: { collector: "capture", stub: { report_probe: { reject: "Command report_probe not allowed by ACL" } } },
      tail: "\nIPC report failed: Command report_probe not allowed by ACL",
      collectorGetsReport: true,
    },
    {
      name: "no bridge and no collector",
      options: { collector: "refuse", stub: { bridge: false } },
      tail: /\nreport failed: TypeError: [^\n]+$/,
      collectorGetsReport: true,
    },
  ];
  for (const c of cases) {
    const { page, context, collected } = await openPage(browser, probe, c.options);
    await until(() => collected.some((r) => r.path === "/report"), "the report");
    const shown = await page.waitForFunction(() => {
      const text = document.getElementById("out").textContent;
      return text.includes("report failed") ? text : null;
    }).then((h) => h.jsonValue());
    const record = JSON.stringify(JSON.parse(shown.slice(0, shown.indexOf("\n}") + 2)), null, 2);
    const tail = shown.slice(record.length);
    if (typeof c.tail === "string") assert.equal(tail, c.tail, c.name);
    else assert.match(tail, c.tail, c.name);
    const report = collected.find((r) => r.path === "/report").body;
    assert.equal(report, await page.evaluate(() => window.__probeResult), c.name);
    await context.close();
  }
});

test("the watchdog reports what was measured when a step never settles", async () => {
  const opened = await openPage(browser, probe, {
    collector: "capture",
    stub: { swRegister: "hang" },
    fakeClock: true,
  });
  const { page, context } = opened;
  await page.waitForFunction(() => window.__stubCalls.some(([name]) => name === "serviceWorker.register"));
  await page.clock.runFor(25000);
  const text = await reportOf(opened);
  const record = JSON.parse(text);

  assert.deepEqual(Object.keys(record).slice(-3), ["__timed_out", "__required_missing", "__verdict"]);
  assert.equal(record.__timed_out, true);
  // Only the engine's keys, although the native ones are missing too.
  assert.deepEqual(record.__required_missing, ["localStorage", "blob.createObjectURL", "FileReader"]);
  assert.equal(record.__verdict, "NOT VIABLE");
  assert.equal(record["indexedDB.version_upgrade"], true);
  assert.equal(await display(page), "running\u2026");
  assert.equal(await page.evaluate(() => window.__probeResult), undefined);
  await context.close();
});

test("the watchdog firing while the report is pending judges the engine's keys alone", async () => {
  // As in the shell, report_probe does not answer; here the process does not end, so the
  // watchdog reports a second time.
  const opened = await openPage(browser, probe, { collector: "capture", stub: { acceptAnyKey: true }, fakeClock: true });
  const { page, context } = opened;
  const first = JSON.parse(await reportOf(opened));
  assert.deepEqual(first.__required_missing, ["native.refuses_path_traversal"]);
  await page.clock.runFor(25000);
  await page.waitForFunction(() => window.__stubReports.length === 2);
  const second = JSON.parse(await page.evaluate(() => window.__stubReports[1]));

  // Recorded again in place; the marker comes after them.
  assert.deepEqual(Object.keys(second).slice(-3), ["__required_missing", "__verdict", "__timed_out"]);
  assert.deepEqual(second.__required_missing, []);
  assert.equal(second.__verdict, "NOT VIABLE");
  assert.equal(await page.evaluate(() => window.__probeResult), JSON.stringify(first));
  assert.equal(await display(page), JSON.stringify(first, null, 2));
  await context.close();
});

test("a registration error is cut to its first 160 characters", async () => {
  const opened = await openPage(browser, probe, { collector: "capture", stub: { swRegister: { rejectError: "é".repeat(300) } } });
  const record = JSON.parse(await reportOf(opened));
  assert.equal(record["serviceWorker.register"], false);
  assert.equal(record["serviceWorker.register_error"], `Error: ${"é".repeat(153)}`);
  await opened.context.close();
});

test("a second run after a first one still passes the database group", async () => {
  const opened = await openPage(browser, probe, { collector: "capture" });
  assert.equal(JSON.parse(await reportOf(opened)).__verdict, "VIABLE");
  await opened.page.reload();
  const record = JSON.parse(await reportOf(opened));
  for (const key of ["indexedDB.write_read", "indexedDB.stores_Blob", "indexedDB.version_upgrade"]) {
    assert.equal(record[key], true, key);
  }
  assert.equal(record.__verdict, "VIABLE");
  await opened.context.close();
});
