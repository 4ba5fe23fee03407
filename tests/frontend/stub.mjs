// A stand-in for the shell's command bridge, installed into a page before its own script runs.
//
// `stubScript(config)` returns the text of an init script. The config is plain data:
//   bridge        false: no window.__TESKAN__ at all (an ordinary browser)
//   server_url    { resolve: text } | { reject: value } | { rejectError: message } | "hang"
//   fail          { command: rejection text }: that command rejects with the text
//   hang          [command, ...]: those commands never answer
//   hangKey       calls whose `key` argument is this text never answer
//   corruptPayload  queue_list returns the stored payloads with their last byte changed
//   acceptAnyKey    queue_put stores any key, "../escape" included
//   report_probe  "hang" (as in the shell, where the process ends) | "resolve" | { reject: text }
//   swRegister    "hang" | { rejectError: message }: replaces the service-worker registration
//
// Every call is recorded in window.__stubCalls as [command, args] (a replaced service-worker
// registration as ["serviceWorker.register", script]); report texts in
// window.__stubReports. The queue keeps its entries in memory and applies the shell's key and
// kind rules, so the probe meets the same refusals as in the shell.

function installStub(config) {
  const calls = [];
  const reports = [];
  window.__stubCalls = calls;
  window.__stubReports = reports;

  if (config.swRegister !== undefined && navigator.serviceWorker) {
    const behaviour = config.swRegister;
    navigator.serviceWorker.register = (script) => {
      calls.push(["serviceWorker.register", script]);
      return behaviour === "hang" ? new Promise(() => {}) : Promise.reject(new Error(behaviour.rejectError));
    };
  }
  if (config.bridge === false) return;

  const entries = new Map();

  function keyError(key) {
    const bytes = new TextEncoder().encode(key).length;
    if (bytes < 1 || bytes > 200) return "a queue key must be between 1 and 200 characters";
    if (!/^[A-Za-z0-9._-]*$/.test(key)) {
      return "a queue key may contain only letters, digits, dash, underscore and dot";
    }
    if (key === "." || key.startsWith("..")) return "a queue key may not be a relative path";
    return null;
  }

  function encoded(entry) {
    return JSON.stringify({ key: entry.key, kind: entry.kind, payload: entry.payload });
  }

  const commands = {
    server_url() {
      const s = config.server_url;
      if (s === "hang") return new Promise(() => {});
      if (s && "reject" in s) return Promise.reject(s.reject);
      if (s && "rejectError" in s) return Promise.reject(new Error(s.rejectError));
      return Promise.resolve(s ? s.resolve : "https://teskan.example/");
    },
    native_capabilities() {
      return {
        platform: "linux", durable_queue: true, queue_get: true, queue_stats: true, file_picker: false,
        notifications: true, save_file: true, barcode_scanner: false, biometric: false, app_lock: true,
      };
    },
    queue_put({ key, kind, payload }) {
      const refused = config.acceptAnyKey ? null : keyError(key);
      if (refused) throw refused;
      if ([...kind].length < 1 || [...kind].length > 64) {
        throw "a queue entry kind must be between 1 and 64 characters";
      }
      entries.set(key, { key, kind, payload: payload.slice() });
      return null;
    },
    queue_list() {
      return [...entries.values()]
        .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : 0))
        .map((e) => ({ ...e, payload: config.corruptPayload ? e.payload.map((b, i, all) => (i === all.length - 1 ? (b + 1) % 256 : b)) : e.payload }));
    },
    queue_stats() {
      let bytes = 0;
      for (const e of entries.values()) bytes += new TextEncoder().encode(encoded(e)).length;
      return { entries: entries.size, bytes_used: bytes };
    },
    queue_remove({ key }) {
      const refused = keyError(key);
      if (refused) throw refused;
      entries.delete(key);
      return null;
    },
    queue_location() {
      return "/home/tech/.local/share/org.holloweskarn.teskan/offline-queue";
    },
    report_probe({ result }) {
      reports.push(result);
      const r = config.report_probe ?? "hang";
      if (r === "hang") return new Promise(() => {});
      if (r === "resolve") return null;
      throw r.reject;
    },
  };

  window.__TESKAN__ = {
    invoke(command, args) {
      calls.push([command, JSON.parse(JSON.stringify(args ?? {}))]);
      // The test's own record, which survives the page leaving.
      if (typeof window.__stubRecord === "function") window.__stubRecord(command, args ?? {});
      if ((config.hang ?? []).includes(command)) return new Promise(() => {});
      if (config.hangKey !== undefined && args && args.key === config.hangKey) return new Promise(() => {});
      if (config.fail && command in config.fail) return Promise.reject(config.fail[command]);
      const handler = commands[command];
      if (!handler) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(handler(args ?? {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
  };
}

export function stubScript(config = {}) {
  return `(${installStub.toString()})(${JSON.stringify(config)});`;
}
