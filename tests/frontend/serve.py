#!/usr/bin/env python3
"""Local stand-ins for what the embedded pages meet in the shell, for browser tests.

Starts several HTTP servers on 127.0.0.1, each on a port of its own, prints one JSON line naming
the ports, and serves until killed:

  pages      the files of frontend/ the way the shell serves them: the configured content security
             policy plus the hash of the page's one inline script and a fresh style nonce, which
             also replaces the page's nonce placeholder
  ok         a hosted server: every path answers 200 ("/manifest.json" with a small JSON body)
  status404  "/manifest.json" answers 404, every other path 200
  status500  "/manifest.json" answers 500, every other path 200
  hang       accepts the connection for "/manifest.json" and never answers; other paths 200
  once       answers the first "/manifest.json" with 200 and a long cache lifetime, then drops every
             later request for it unanswered, as a server that went away after being cached
  closed     a port that was free a moment ago, so a connection to it is refused
"""

import base64
import hashlib
import json
import os
import re
import secrets
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

# TESKAN_FRONTEND_DIR serves other copies of the pages (a build's output, a changed copy).
FRONTEND = Path(os.environ.get("TESKAN_FRONTEND_DIR") or Path(__file__).resolve().parent.parent.parent / "frontend")

POLICY = (
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https: http://localhost:* "
    "http://127.0.0.1:* http://10.0.2.2:*; worker-src 'self' blob:; object-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'; frame-src 'none'"
)
NONCE_PLACEHOLDER = "__TESKAN_STYLE_NONCE__"
SCRIPT = re.compile(r"<script>(.*?)</script>", re.S)

HOSTED_PAGE = b"<!doctype html><meta charset=utf-8><title>hosted</title><p>hosted app</p>"


def script_hash(page: str) -> str:
    scripts = SCRIPT.findall(page)
    if len(scripts) != 1:
        raise ValueError(f"expected one inline script, found {len(scripts)}")
    digest = hashlib.sha256(scripts[0].encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def policy_for(page: str, nonce: str) -> str:
    directives = []
    for directive in POLICY.split("; "):
        name = directive.split(" ", 1)[0]
        if name == "script-src":
            directive += " " + script_hash(page)
        elif name == "style-src":
            directive += f" 'nonce-{nonce}'"
        directives.append(directive)
    return "; ".join(directives)


class Handler(BaseHTTPRequestHandler):
    role = "ok"
    lock = threading.Lock()
    manifest_served = False

    def log_message(self, *args):
        pass

    def send(self, status, body, content_type, headers=(), cache="no-store"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", cache)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?", 1)[0].split("#", 1)[0]
        if self.role == "pages":
            return self.serve_page(path)
        if path == "/manifest.json":
            if self.role == "hang":
                threading.Event().wait()
            if self.role == "once":
                with Handler.lock:
                    first = not Handler.manifest_served
                    Handler.manifest_served = True
                if not first:
                    self.close_connection = True
                    return
                return self.send(200, b'{"name":"TESKAN"}', "application/json", cache="max-age=3600")
            status = {"status404": 404, "status500": 500}.get(self.role, 200)
            return self.send(status, b'{"name":"TESKAN"}', "application/json")
        return self.send(200, HOSTED_PAGE, "text/html; charset=utf-8")

    def serve_page(self, path):
        if path in ("", "/"):
            path = "/index.html"
        name = path.lstrip("/")
        file = FRONTEND / name
        if "/" in name or not name.endswith(".html") or not file.is_file():
            return self.send(404, b"not found", "text/plain")
        page = file.read_text(encoding="utf-8")
        nonce = secrets.token_urlsafe(16)
        body = page.replace(NONCE_PLACEHOLDER, nonce).encode("utf-8")
        self.send(200, body, "text/html; charset=utf-8",
                  [("Content-Security-Policy", policy_for(page, nonce))])


def start(role):
    handler = type(f"{role}Handler", (Handler,), {"role": role})
    server = ThreadingHTTPServer(("127.0.0.1", 0), handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    ports = {role: start(role) for role in ("pages", "ok", "status404", "status500", "hang", "once")}
    ports["closed"] = free_port()
    print(json.dumps(ports), flush=True)
    try:
        sys.stdin.read() if not sys.stdin.isatty() else threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
