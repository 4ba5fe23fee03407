// Shared pieces for driving the embedded pages in headless Chromium: the local servers, the
// browser, and a page opened with a stub bridge and a captured probe collector.

import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import path from "node:path";
import { stubScript } from "./stub.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));

// The npm packages live outside the source tree, where run.sh installed them.
const prefix = process.env.TESKAN_NPM_PREFIX;
if (!prefix) throw new Error("TESKAN_NPM_PREFIX is not set: start the tests with run.sh");
const { chromium } = createRequire(path.join(prefix, "package.json"))("playwright-core");

export const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";

// How long a wait may take, in milliseconds: as long as the test may run. ctest gives the test its
// limit in TESKAN_TEST_TIMEOUT, so no wait ends it while ctest would still let it run; by hand, ten
// minutes.
export const PATIENCE = 1000 * (Number(process.env.TESKAN_TEST_TIMEOUT) || 600);
export const COLLECTOR = "http://127.0.0.1:8899";

// Starts serve.py; resolves with { ports, stop }. The servers end when stop() closes their stdin.
export async function startServers() {
  const child = spawn("python3", [path.join(here, "serve.py")], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const first = await new Promise((resolve, reject) => {
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`serve.py ended early with ${code}`)));
  });
  const ports = JSON.parse(first);
  return {
    ports,
    pageUrl: (name) => `http://127.0.0.1:${ports.pages}/${name}`,
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    timeout: PATIENCE,
    headless: true,
    chromiumSandbox: false,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
}

// Opens `url` in a fresh context (its own storage) with the stub bridge installed before the page's
// script. Options: stub (config for stub.mjs), colorScheme, reducedMotion, viewport, javaScript,
// fakeClock (timers only move when the test moves them), collector ("capture" | "refuse": stand
// in for the probe collector, answering or refusing).
// Returns { page, context, collected, calls }: `collected` receives { path, body } for every request
// to the probe collector, `calls` every bridge call as [command, args], kept across navigations.
export async function openPage(browser, url, options = {}) {
  const context = await browser.newContext({
    viewport: options.viewport ?? { width: 1440, height: 900 },
    colorScheme: options.colorScheme ?? "light",
    reducedMotion: options.reducedMotion ?? "no-preference",
    javaScriptEnabled: options.javaScript ?? true,
  });
  // Every wait is for an event; this is only how long a busy machine may take to bring it.
  context.setDefaultTimeout(PATIENCE);
  const calls = [];
  await context.exposeBinding("__stubRecord", (_source, command, args) => {
    calls.push([command, args]);
  });
  const page = await context.newPage();
  const collected = [];
  // Routing turns the HTTP cache off, so the collector is only stood in for where it is wanted.
  if (options.collector) {
    await page.route(`${COLLECTOR}/**`, async (route) => {
      const request = route.request();
      collected.push({ path: new URL(request.url()).pathname, body: request.postData() });
      if (options.collector === "refuse") return route.abort("connectionrefused");
      return route.fulfill({ status: 204, body: "" });
    });
  }
  await page.addInitScript({
    content: `window.__violations = [];
      document.addEventListener("securitypolicyviolation",
        (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));`,
  });
  if (options.stub !== null) await page.addInitScript({ content: stubScript(options.stub ?? {}) });
  if (options.fakeClock) {
    // Paused: the page's timers move only when the test runs the clock.
    await page.clock.install({ time: 0 });
    await page.clock.pauseAt(1000);
  }
  await page.goto(url);
  return { page, context, collected, calls };
}

// The launcher's visible state, as a user would read it.
export async function launcherState(page) {
  return page.evaluate(() => ({
    url: location.href,
    connecting: document.getElementById("connecting")?.checkVisibility() ?? false,
    offline: document.getElementById("offline")?.checkVisibility() ?? false,
    actions: document.querySelector("#offline .actions")?.checkVisibility() ?? false,
    connectingText: document.getElementById("connecting-text")?.textContent,
    offlineText: document.getElementById("offline-text")?.textContent,
    serverUrlCalls: (window.__stubCalls ?? []).filter(([c]) => c === "server_url").length,
    violations: window.__violations ?? [],
  }));
}
