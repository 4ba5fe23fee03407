"""Runs the real shell against a local stand-in of the hosted application.

The hosted pages call the bridge and post what they saw back to the fixture server, so a test
observes the shell from the page's side. Every wait is for an event, for as long as the test may run
(PATIENCE); nothing sleeps blindly.
"""

import base64
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SHELL = os.environ.get("TESKAN_DESKTOP", "teskan-desktop")

# ctest gives each test its time limit in TESKAN_TEST_TIMEOUT, so no wait ends a test that ctest would
# still let run; by hand, ten minutes.
PATIENCE = float(os.environ.get("TESKAN_TEST_TIMEOUT") or 600)

# Helpers every hosted page gets: call() never throws, report() posts a named result.
PAGE_PRELUDE = """
async function call(command, args) {
  try { return { ok: true, value: await window.__TESKAN__.invoke(command, args) }; }
  catch (error) { return { ok: false, value: error }; }
}
async function report(name, value) {
  // By origin: a page opened with a user name and password would resolve "/result" with them, and
  // the engine sends no request that carries them.
  await fetch(location.origin + "/result", { method: "POST", body: JSON.stringify({ name, value }) });
}
function sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); }
"""


class FailingPort:
    """A port that accepts one connection and resets it, then stops listening.

    It shows when the launcher's first test has failed, so a test can go on without guessing how
    long the launcher takes to load; the real server may then take the port over.
    """

    def __init__(self):
        self._socket = socket.socket()
        self._socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._socket.bind(("127.0.0.1", 0))
        self._socket.listen(1)
        self.port = self._socket.getsockname()[1]

    def wait_for_attempt(self):
        self._socket.settimeout(PATIENCE)
        try:
            connection, _ = self._socket.accept()
        except socket.timeout:
            raise AssertionError("nothing tried to connect within %ss" % PATIENCE)
        finally:
            self._socket.close()
        # Close with a reset: the request fails at once, as when nothing listens.
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()


class HostedServer:
    """The hosted application: /manifest.json, pages at any other path, and /result."""

    def __init__(self, port=0, manifest_status=200, credentials=None):
        self.manifest_status = manifest_status
        # "user:password" that the pages ask for (HTTP Basic), or None
        self.authorization = None
        if credentials is not None:
            self.authorization = "Basic " + base64.b64encode(credentials.encode()).decode()
        self.pages = {}  # path -> script run in that page
        self.redirects = {}  # path -> address the next request for path is sent to (302), once
        self.requests = []  # paths in the order they arrived
        self.results = {}
        self._changed = threading.Condition()
        fixture = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?")[0]
                with fixture._changed:
                    fixture.requests.append(path)
                    redirect = fixture.redirects.pop(path, None)
                    fixture._changed.notify_all()
                if redirect is not None:
                    self.send_response(302)
                    self.send_header("Location", redirect)
                    self.send_header("Content-Length", "0")
                    self.send_header("Cache-Control", "no-store")
                    self.end_headers()
                elif path == "/manifest.json":
                    self._send(fixture.manifest_status, "application/json", b'{"name":"fixture"}')
                elif path in fixture.pages and self.headers.get("Authorization") != fixture.authorization:
                    self.send_response(401)
                    self.send_header("WWW-Authenticate", 'Basic realm="fixture"')
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif path in fixture.pages:
                    page = "<!doctype html><title>hosted</title><script>%s\n(async () => {\n%s\n})();</script>" % (
                        PAGE_PRELUDE, fixture.pages[path])
                    self._send(200, "text/html; charset=utf-8", page.encode())
                else:
                    self._send(404, "text/plain", b"not here")

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                self._send(204, "text/plain", b"")
                message = json.loads(body)
                with fixture._changed:
                    fixture.results[message["name"]] = message["value"]
                    fixture._changed.notify_all()

            def _send(self, status, kind, body):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(body)

        self._server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self._server.server_address[1]
        self.url = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def close(self):
        self._server.shutdown()
        self._server.server_close()

    def wait_for(self, name):
        """The value a page reported under name."""
        with self._changed:
            if not self._changed.wait_for(lambda: name in self.results, PATIENCE):
                raise AssertionError("no result %r within %ss; requests: %s" % (name, PATIENCE, self.requests))
            return self.results[name]

    def wait_for_request(self, path, count=1):
        with self._changed:
            if not self._changed.wait_for(lambda: self.requests.count(path) >= count, PATIENCE):
                raise AssertionError("no request %s within %ss; requests: %s" % (path, PATIENCE, self.requests))


class Shell:
    """One run of teskan-desktop with its own data directory."""

    def __init__(self, url=None, extra_env=None, program=SHELL, data=None, unset=()):
        self._owns_data = data is None
        self.data = data or tempfile.mkdtemp(prefix="teskan-e2e-")
        env = dict(os.environ)
        env.pop("TESKAN_URL", None)
        if url is not None:
            env["TESKAN_URL"] = url
        env["XDG_DATA_HOME"] = os.path.join(self.data, "share")
        env.update(extra_env or {})
        for name in unset:
            env.pop(name, None)
        self.env = env
        self._out = tempfile.TemporaryFile()
        self._err = tempfile.TemporaryFile()
        self.process = subprocess.Popen([program], env=env, stdout=self._out, stderr=self._err,
                                        stdin=subprocess.DEVNULL)

    def wait(self):
        """The exit code, once the shell has ended."""
        return self.process.wait(PATIENCE)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def output(self):
        self._out.seek(0)
        self._err.seek(0)
        return self._out.read().decode(errors="replace"), self._err.read().decode(errors="replace")

    def close(self):
        self.stop()
        self._out.close()
        self._err.close()
        if self._owns_data:
            shutil.rmtree(self.data, ignore_errors=True)

    def window_id(self):
        deadline = time.monotonic() + PATIENCE
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid), "--name", "^TESKAN$"],
                                   capture_output=True, text=True)
            ids = found.stdout.split()
            if ids:
                return ids[0]
            time.sleep(0.1)
        raise AssertionError("the TESKAN window did not appear")

    def press(self, *keys):
        """Sends keys to the main window."""
        window = self.window_id()
        subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
        subprocess.run(["xdotool", "key", "--window", window, "--delay", "50", *keys], check=True)

    def frame(self):
        """What the main window shows now."""
        xwd = subprocess.run(["xwd", "-id", self.window_id(), "-silent"], capture_output=True, check=True).stdout
        return Frame.from_xwd(xwd)

    def wait_for_frame(self, condition, what):
        """The first frame for which condition holds; what names it in the failure."""
        deadline = time.monotonic() + PATIENCE
        while True:
            frame = self.frame()
            if condition(frame):
                return frame
            if time.monotonic() >= deadline:
                raise AssertionError("the window did not show %s within %ss; its blocks: %s" % (what, PATIENCE, frame.blocks()))
            time.sleep(0.1)

    def screenshot(self, path):
        """The whole virtual screen as PNG, for a person to look at."""
        raw = path + ".xwd"
        subprocess.run(["xwd", "-root", "-silent", "-out", raw], check=True)
        subprocess.run(["/usr/bin/convert", "xwd:" + raw, path], check=False)
        os.unlink(raw)


class Frame:
    """One capture of a window, reduced to the shapes drawn on its background.

    Enough to tell apart pages drawn in greys on a plain background, such as the launcher's views,
    without reading their text. Only the green channel is kept.
    """

    def __init__(self, width, height, green):
        self.width = width
        self.height = height
        self._green = green

    @classmethod
    def from_xwd(cls, data):
        fields = struct.unpack(">25I", data[:100])
        header_size, width, height, byte_order = fields[0], fields[4], fields[5], fields[7]
        bits_per_pixel, bytes_per_line, colours = fields[11], fields[12], fields[19]
        if bits_per_pixel != 32:
            raise AssertionError("expected a 24-bit display (xvfb-run -s '-screen 0 WxHx24')")
        pixels = data[header_size + 12 * colours:]
        green = bytearray()
        # 32-bit pixels are B G R x in LSB-first order, x R G B otherwise.
        offset = 1 if byte_order == 0 else 2
        for y in range(height):
            green += pixels[y * bytes_per_line + offset:y * bytes_per_line + width * 4:4]
        return cls(width, height, bytes(green))

    def blocks(self):
        """(top, height, left, width) of each run of rows holding anything but the background,
        whose colour is taken from the top left corner."""
        background = self._green[:1]
        blocks = []
        for y in range(self.height):
            row = self._green[y * self.width:(y + 1) * self.width]
            inked = row.lstrip(background)
            if not inked:
                continue
            left = self.width - len(inked)
            right = len(row.rstrip(background))
            if blocks and blocks[-1][0] + blocks[-1][1] == y:
                top, height, first, width = blocks[-1]
                first_right = first + width
                first = min(first, left)
                blocks[-1] = (top, height + 1, first, max(first_right, right) - first)
            else:
                blocks.append((y, 1, left, right - left))
        return blocks


class ShellTestCase(unittest.TestCase):
    """Starts fixtures on demand and always stops them."""

    def hosted(self, **kwargs):
        server = HostedServer(**kwargs)
        self.addCleanup(server.close)
        return server

    def shell(self, url=None, **kwargs):
        shell = Shell(url, **kwargs)
        self.addCleanup(shell.close)
        return shell
