// Screenshots of the launcher in each of its states, light and dark, wide and narrow, for a person
// to look at. Usage: node screenshots.mjs [output directory, default ./shots]

import { mkdir } from "node:fs/promises";
import path from "node:path";
import { startServers, launchBrowser, openPage } from "./harness.mjs";

const outDir = path.resolve(process.argv[2] ?? path.join(path.dirname(new URL(import.meta.url).pathname), "shots"));

const viewports = {
  wide: { width: 1440, height: 900 },
  narrow: { width: 360, height: 640 },
};

// Each state with the stub that leads to it and what the page shows once it is there.
function states(ports) {
  return {
    connecting: { stub: { server_url: { resolve: `http://127.0.0.1:${ports.hang}/` } }, ready: "#connecting-text:has-text('127.0.0.1')" },
    offline: { stub: { server_url: { resolve: `http://127.0.0.1:${ports.closed}/` } }, ready: "#offline:not([hidden]) .actions" },
    refused: {
      stub: { server_url: { reject: "TESKAN_URL must be https unless it is this machine: http://teskan-field-server.example.internal:8080/some/very/long/path/that/does/not/fit/on/one/line" } },
      ready: "#offline:not([hidden])",
    },
  };
}

const servers = await startServers();
const browser = await launchBrowser();
try {
  await mkdir(outDir, { recursive: true });
  for (const [state, { stub, ready }] of Object.entries(states(servers.ports))) {
    for (const colorScheme of ["light", "dark"]) {
      for (const [size, viewport] of Object.entries(viewports)) {
        const { page, context } = await openPage(browser, servers.pageUrl("index.html"), {
          stub, colorScheme, viewport, reducedMotion: "reduce",
        });
        await page.waitForSelector(ready);
        const file = path.join(outDir, `launcher-${state}-${colorScheme}-${size}.png`);
        await page.screenshot({ path: file });
        console.log(file);
        await context.close();
      }
    }
  }
} finally {
  await browser.close();
  servers.stop();
}
