// The launcher in headless Chromium, served with the shell's content security policy, with a stub
// bridge in place of the shell and local servers in place of the hosted server.

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { startServers, launchBrowser, openPage, launcherState } from "./harness.mjs";

const LONG_OFFLINE = (host) =>
  `TESKAN could not reach ${host}. Check the connection and try again, or open the copy of TESKAN already on this device \u2014 work you record offline is kept and sent when the connection returns.`;

let servers;
let browser;
let launcher;

before(async () => {
  servers = await startServers();
  browser = await launchBrowser();
  launcher = servers.pageUrl("index.html");
});

after(async () => {
  await browser?.close();
  servers?.stop();
});

function offlineShown(page) {
  return page.waitForFunction(() => document.getElementById("offline").hidden === false);
}

// Every request the page makes, by URL.
function watchRequests(page) {
  const seen = [];
  page.on("request", (request) => seen.push({ url: request.url(), method: request.method() }));
  return seen;
}

test("the page as stored: the framework's nonce placeholder and the texts before the script runs", async () => {
  const html = await readFile(new URL("../../frontend/index.html", import.meta.url), "utf8");
  assert.match(html, /<style nonce="__TESKAN_STYLE_NONCE__">/);

  const { page, context } = await openPage(browser, launcher, { javaScript: false });
  const state = await launcherState(page);
  assert.equal(state.connecting, true);
  assert.equal(state.offline, false);
  assert.equal(state.connectingText, "Connecting\u2026");
  assert.equal(state.offlineText, "TESKAN could not reach its server.");
  assert.equal(await page.title(), "TESKAN");
  assert.equal(await page.getAttribute(".spinner", "role"), "progressbar");
  assert.equal(await page.getAttribute(".spinner", "aria-label"), "Connecting");
  await context.close();
});

test("while the shell has not answered, the page names its server", async () => {
  const { page, context } = await openPage(browser, launcher, { stub: { server_url: "hang" } });
  await page.waitForFunction(() => window.__stubCalls.length === 1);
  const state = await launcherState(page);
  assert.equal(state.connecting, true);
  assert.equal(state.offline, false);
  assert.equal(state.connectingText, "Connecting to its server\u2026");
  assert.equal(state.offlineText, LONG_OFFLINE("its server"));
  await context.close();
});

test("a server that answers, with any status, replaces the launcher with the whole address", async () => {
  for (const role of ["ok", "status404", "status500"]) {
    const origin = `http://127.0.0.1:${servers.ports[role]}`;
    const address = `${origin}/field/start?tab=2#jobs`;
    const { page, context } = await openPage(browser, "about:blank", { stub: { server_url: { resolve: address } } });
    const requests = watchRequests(page);
    await page.goto(launcher);
    await page.waitForURL(address);

    const manifest = requests.filter((r) => r.url.endsWith("/manifest.json"));
    assert.deepEqual(manifest, [{ url: `${origin}/manifest.json`, method: "GET" }], role);
    // Going back must not land on the launcher again.
    await page.goBack();
    assert.notEqual(page.url(), launcher, role);
    await context.close();
  }
});

test("a server that cannot be reached leads to the offline view naming its host", async () => {
  const ok = servers.ports.ok;
  const cases = [
    { address: `http://127.0.0.1:${servers.ports.closed}/app`, host: `127.0.0.1:${servers.ports.closed}` },
    // Accepted by the shell as this machine, but outside the page's connect sources.
    { address: `http://[::1]:${ok}/`, host: `[::1]:${ok}`, refusedByPolicy: true },
    { address: `http://app.localhost:${ok}/`, host: `app.localhost:${ok}`, refusedByPolicy: true },
    // A scheme's default port is not named; another port is.
    { address: "https://teskan.example/", host: "teskan.example", blocked: true },
    { address: "https://teskan.example:8443/x", host: "teskan.example:8443", blocked: true },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, "about:blank", { stub: { server_url: { resolve: c.address } } });
    if (c.blocked) await page.route("https://teskan.example*/**", (route) => route.abort("internetdisconnected"));
    await page.goto(launcher);
    await offlineShown(page);
    const state = await launcherState(page);
    assert.equal(state.connecting, false, c.address);
    assert.equal(state.actions, true, c.address);
    assert.equal(state.connectingText, `Connecting to ${c.host}\u2026`, c.address);
    assert.equal(state.offlineText, LONG_OFFLINE(c.host), c.address);
    assert.equal(state.url, launcher, c.address);
    if (c.refusedByPolicy) assert.ok(state.violations.some((v) => v.startsWith("connect-src")), c.address);
    await context.close();
  }
});

test("a server that never answers is given up at the time limit and the request aborted", async () => {
  const address = `http://127.0.0.1:${servers.ports.hang}/`;
  const { page, context } = await openPage(browser, "about:blank", {
    stub: { server_url: { resolve: address } },
    fakeClock: true,
  });
  const started = page.waitForRequest(`${address}manifest.json`);
  await page.goto(launcher);
  await started;
  assert.equal((await launcherState(page)).connecting, true);

  const aborted = page.waitForEvent("requestfailed");
  await page.clock.runFor(7999);
  assert.equal((await launcherState(page)).connecting, true, "not given up before the limit");
  await page.clock.runFor(1);
  await offlineShown(page);
  assert.equal((await launcherState(page)).actions, true);
  assert.equal((await aborted).url(), `${address}manifest.json`);
  await context.close();
});

test("an address with a user name and password is tested without them and opened with them", async () => {
  const origin = `http://127.0.0.1:${servers.ports.ok}`;
  const address = `http://user:pw@127.0.0.1:${servers.ports.ok}/app?x=1`;
  const { page, context } = await openPage(browser, "about:blank", { stub: { server_url: { resolve: address } } });
  const requests = watchRequests(page);
  await page.goto(launcher);
  await page.waitForURL((url) => url.pathname === "/app");

  // The browser drops the user info from the shown address once loaded, so the requests tell.
  assert.deepEqual(requests.slice(1), [
    { url: `${origin}/manifest.json`, method: "GET" },
    { url: address, method: "GET" },
  ]);
  await context.close();
});

// A hand-over the shell refuses leaves the launcher in place without an event; an answer of 204 to
// the navigation does the same in the browser.
test("a hand-over that does not take place ends in the offline view at the time limit", async () => {
  const origin = `http://127.0.0.1:${servers.ports.ok}`;
  const address = `${origin}/app`;
  const { page, context } = await openPage(browser, "about:blank", {
    stub: { server_url: { resolve: address } },
    fakeClock: true,
  });
  let handOvers = 0;
  let manifests = 0;
  await page.route(`${origin}/manifest.json`, (route) => {
    manifests += 1;
    return route.continue();
  });
  await page.route(address, (route) => {
    handOvers += 1;
    return handOvers < 3 ? route.fulfill({ status: 204, body: "" }) : route.continue();
  });
  const handedOver = page.waitForRequest(address);
  await page.goto(launcher);
  await handedOver;
  assert.equal((await launcherState(page)).connecting, true);

  await page.clock.runFor(7999);
  assert.equal((await launcherState(page)).connecting, true, "not given up before the limit");
  await page.clock.runFor(1);
  await offlineShown(page);
  let state = await launcherState(page);
  assert.equal(state.connecting, false);
  assert.equal(state.actions, true);
  assert.equal(state.offlineText, LONG_OFFLINE(`127.0.0.1:${servers.ports.ok}`));

  // "Try again" tests and hands over once more, and is again given up at the limit.
  const again = page.waitForRequest(address);
  await page.click("#retry");
  await again;
  assert.equal(manifests, 2);
  assert.equal((await launcherState(page)).connecting, true);
  await page.clock.runFor(8000);
  await offlineShown(page);

  // "Open the copy on this device" still opens the address once it answers.
  await page.click("#open-anyway");
  await page.waitForURL(address);
  assert.equal(handOvers, 3);
  assert.equal(manifests, 2);
  await context.close();
});

test("an attempt that ended offline does not cut short the next one", async () => {
  const origin = `http://127.0.0.1:${servers.ports.ok}`;
  const address = `${origin}/app`;
  const { page, context } = await openPage(browser, "about:blank", {
    stub: { server_url: { resolve: address } },
    fakeClock: true,
  });
  let manifests = 0;
  const held = [];
  await page.route(`${origin}/manifest.json`, (route) => {
    manifests += 1;
    // The first test fails at once; the second is held open until the test lets it through.
    if (manifests === 1) return route.abort("connectionrefused");
    held.push(route);
  });
  await page.goto(launcher);
  await offlineShown(page);

  await page.clock.runFor(4000);
  const second = page.waitForRequest(`${origin}/manifest.json`);
  await page.click("#retry");
  await second;
  // Past the first attempt's limit, within the second's.
  await page.clock.runFor(7000);
  assert.equal((await launcherState(page)).connecting, true);
  await held[0].continue();
  await page.waitForURL(address);
  await context.close();
});

test("a server's answer cached earlier does not count: only a live server passes", async () => {
  const origin = `http://127.0.0.1:${servers.ports.once}`;
  const { page, context } = await openPage(browser, `${origin}/`, { stub: { server_url: { resolve: `${origin}/` } } });
  // A page of the same site leaves a cacheable answer behind; then the server stops answering.
  await page.evaluate(() => fetch("/manifest.json", { mode: "no-cors" }));
  await page.goto(launcher);
  await offlineShown(page);
  assert.equal((await launcherState(page)).offlineText, LONG_OFFLINE(`127.0.0.1:${servers.ports.once}`));
  await context.close();
});

test("\"Try again\" tests the held address again without asking the shell", async () => {
  const origin = `http://127.0.0.1:${servers.ports.ok}`;
  const address = `${origin}/start`;
  const { page, context, calls } = await openPage(browser, "about:blank", { stub: { server_url: { resolve: address } } });
  let attempts = 0;
  await page.route(`${origin}/manifest.json`, (route) => (++attempts === 1 ? route.abort("connectionrefused") : route.continue()));
  await page.goto(launcher);
  await offlineShown(page);

  await page.click("#retry");
  await page.waitForURL(address);
  assert.equal(attempts, 2);
  assert.deepEqual(calls, [["server_url", {}]]);
  await page.goBack();
  assert.notEqual(page.url(), launcher);
  await context.close();
});

test("\"Open the copy on this device\" opens the whole address without testing it again", async () => {
  const origin = `http://127.0.0.1:${servers.ports.ok}`;
  const address = `${origin}/field/home?x=1`;
  const { page, context } = await openPage(browser, "about:blank", { stub: { server_url: { resolve: address } } });
  let tests = 0;
  await page.route(`${origin}/manifest.json`, (route) => {
    tests += 1;
    return route.abort("connectionrefused");
  });
  await page.goto(launcher);
  await offlineShown(page);

  await page.click("#open-anyway");
  await page.waitForURL(address);
  assert.equal(tests, 1);
  await page.goBack();
  assert.notEqual(page.url(), launcher);
  await context.close();
});

test("a failure to learn the address shows its message, no buttons and no spinner", async () => {
  const refusal = "TESKAN_URL must be https unless it is this machine: http://teskan.example:8080/a/very/long/path/that/must/wrap/within/the/column";
  const cases = [
    { stub: { server_url: { reject: refusal } }, text: refusal },
    { stub: { server_url: { reject: "Command server_url not allowed by ACL" } }, text: "Command server_url not allowed by ACL" },
    { stub: { bridge: false }, text: "not inside the TESKAN shell" },
    { stub: { server_url: { rejectError: "bridge went away" } }, text: "bridge went away" },
    // An error with an empty message, and a value that is not text, are shown converted to text.
    { stub: { server_url: { rejectError: "" } }, text: "Error" },
    { stub: { server_url: { reject: 42 } }, text: "42" },
  ];
  for (const c of cases) {
    const { page, context } = await openPage(browser, launcher, { stub: c.stub, viewport: { width: 360, height: 640 } });
    await offlineShown(page);
    const state = await launcherState(page);
    assert.equal(state.offlineText, c.text);
    assert.equal(state.connecting, false, c.text);
    assert.equal(state.actions, false, c.text);
    assert.equal(state.connectingText, "Connecting to its server\u2026", c.text);
    assert.equal(await page.isVisible(".spinner"), false);
    // Wrapped within the column: nothing sticks out sideways.
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth > innerWidth);
    assert.equal(overflow, false, c.text);
    await context.close();
  }
});

test("layout and palette follow the user's preferences", async () => {
  const palettes = {
    light: { bg: "rgb(250, 250, 250)", fg: "rgb(23, 23, 23)", muted: "rgb(82, 82, 82)", accentFg: "rgb(250, 250, 250)", line: "rgb(229, 229, 229)" },
    dark: { bg: "rgb(10, 10, 10)", fg: "rgb(250, 250, 250)", muted: "rgb(163, 163, 163)", accentFg: "rgb(23, 23, 23)", line: "rgb(38, 38, 38)" },
  };
  const sizes = [
    { viewport: { width: 1440, height: 900 }, column: 420 },
    { viewport: { width: 360, height: 640 }, column: 328 },
  ];
  for (const [scheme, colours] of Object.entries(palettes)) {
    for (const { viewport, column } of sizes) {
      const label = `${scheme} ${viewport.width}x${viewport.height}`;
      const { page, context } = await openPage(browser, launcher, {
        colorScheme: scheme,
        viewport,
        stub: { server_url: { resolve: `http://127.0.0.1:${servers.ports.closed}/` } },
      });
      await offlineShown(page);
      const m = await page.evaluate(() => {
        const box = (el) => el.getBoundingClientRect();
        const style = (sel) => getComputedStyle(document.querySelector(sel));
        const main = box(document.querySelector("main"));
        const [retry, open] = [...document.querySelectorAll("button")].map(box);
        return {
          main: { left: main.left, right: innerWidth - main.right, top: main.top, bottom: innerHeight - main.bottom, width: main.width },
          retry: { width: retry.width, height: retry.height },
          open: { width: open.width, height: open.height },
          gap: open.top - retry.bottom,
          bg: style("body").backgroundColor,
          fg: style("h1").color,
          muted: style("#offline-text").color,
          primaryBg: style("#retry").backgroundColor,
          primaryFg: style("#retry").color,
          secondaryBorder: style("#open-anyway").borderTopColor,
          secondaryBg: style("#open-anyway").backgroundColor,
          secondaryFg: style("#open-anyway").color,
          radius: style("#retry").borderTopLeftRadius,
          textAlign: style("main").textAlign,
          fontSize: style("body").fontSize,
          heading: [style("h1").fontSize, style("h1").marginBottom],
        };
      });
      assert.equal(m.main.width, column, label);
      assert.ok(Math.abs(m.main.left - m.main.right) <= 1, `${label}: centred across`);
      assert.ok(Math.abs(m.main.top - m.main.bottom) <= 1, `${label}: centred down`);
      assert.ok(m.main.left >= 16 && m.main.top >= 24, label);
      for (const button of [m.retry, m.open]) {
        assert.equal(button.width, column, label);
        assert.ok(button.height >= 48, label);
      }
      assert.equal(m.gap, 12, label);
      assert.equal(m.bg, colours.bg, label);
      assert.equal(m.fg, colours.fg, label);
      assert.equal(m.muted, colours.muted, label);
      assert.equal(m.primaryBg, colours.fg, label);
      assert.equal(m.primaryFg, colours.accentFg, label);
      assert.equal(m.secondaryBorder, colours.line, label);
      assert.equal(m.secondaryBg, "rgba(0, 0, 0, 0)", label);
      assert.equal(m.secondaryFg, colours.fg, label);
      assert.equal(m.radius, "8px", label);
      assert.equal(m.textAlign, "center", label);
      assert.equal(m.fontSize, "16px", label);
      assert.deepEqual(m.heading, ["28px", "8px"], label);
      await context.close();
    }
  }
});

test("the spinner turns unless the user prefers reduced motion", async () => {
  for (const [reducedMotion, animation] of [["no-preference", "spin"], ["reduce", "none"]]) {
    const { page, context } = await openPage(browser, launcher, { reducedMotion, stub: { server_url: "hang" } });
    const spinner = await page.evaluate(() => {
      const s = getComputedStyle(document.querySelector(".spinner"));
      return { animation: s.animationName, width: s.width, ring: s.borderTopWidth };
    });
    assert.deepEqual(spinner, { animation, width: "28px", ring: "3px" }, reducedMotion);
    await context.close();
  }
});
