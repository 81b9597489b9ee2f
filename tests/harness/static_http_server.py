#!/usr/bin/python3
"""A small HTTP server for tests that fetch pages and files: feeds, test pages, downloads.

It serves the files below --root by their path, and the routes of an optional JSON file
(--routes) in their place. A route maps a path to what is sent back:
  {"/feed": {"file": "feed.xml", "content_type": "application/rss+xml"},
   "/old":  {"status": 302, "location": "/feed"},        # a redirection (any status, any target)
   "/big":  {"generate": 20000000, "length": true},     # that many filler bytes, sent in chunks;
                                                         # "length": false leaves out Content-Length
   "/slow": {"delay": 5, "body": "late"},               # waits before answering
   "/text": {"body": "literal text", "status": 404},
   "/hdr":  {"body": "x", "headers": {"X-Test": "1"}}}
Every request is appended to --log as "METHOD path" at once. Listens on 127.0.0.1 only, on a
free port written to --port-file; with --tls-cert and --tls-key it speaks HTTPS. Stops on SIGTERM.
"""
import argparse
import json
import mimetypes
import os
import signal
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--routes")
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--tls-cert", default="")
    ap.add_argument("--tls-key", default="")
    args = ap.parse_args()
    tls = None
    if args.tls_cert:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.tls_cert, args.tls_key)
    root = os.path.realpath(args.root)
    routes = {}
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            routes = json.load(f)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def setup(self):
            if tls:
                self.request = tls.wrap_socket(self.request, server_side=True)
            super().setup()

        def record(self):
            with lock:
                with open(args.log, "ab") as f:
                    f.write(("%s %s\n" % (self.command, self.path)).encode("utf-8", "replace"))

        def send_body(self, status, body, content_type, headers=None, length=True):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            for k, v in (headers or {}).items():
                self.send_header(k, v)
            if length:
                self.send_header("Content-Length", str(len(body)))
            else:
                self.send_header("Connection", "close")
                self.close_connection = True
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def route(self, r):
            if "delay" in r:
                time.sleep(float(r["delay"]))
            status = int(r.get("status", 200))
            headers = dict(r.get("headers", {}))
            if "location" in r:
                headers["Location"] = r["location"]
            ctype = r.get("content_type", "text/plain; charset=utf-8")
            if "generate" in r:
                total = int(r["generate"])
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                if r.get("length", True):
                    self.send_header("Content-Length", str(total))
                else:
                    self.send_header("Connection", "close")
                    self.close_connection = True
                self.end_headers()
                chunk = b"<!-- filler -->\n" * 4096
                sent = 0
                try:
                    while sent < total:
                        part = chunk[: min(len(chunk), total - sent)]
                        self.wfile.write(part)
                        sent += len(part)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client gave up, as it should with a body that is too large
                return
            if "file" in r:
                body = open(os.path.join(root, r["file"]), "rb").read()
                if "content_type" not in r:
                    ctype = mimetypes.guess_type(r["file"])[0] or "application/octet-stream"
            else:
                body = r.get("body", "").encode("utf-8")
            self.send_body(status, body, ctype, headers, r.get("length", True))

        def do_GET(self):
            self.record()
            path = self.path.split("?", 1)[0]
            if path in routes:
                return self.route(routes[path])
            target = os.path.realpath(os.path.join(root, path.lstrip("/")))
            if not target.startswith(root + os.sep) or not os.path.isfile(target):
                return self.send_body(404, b"not found", "text/plain")
            ctype = mimetypes.guess_type(target)[0] or "application/octet-stream"
            self.send_body(200, open(target, "rb").read(), ctype)

        do_HEAD = do_GET

    class Server(ThreadingHTTPServer):
        daemon_threads = True

        def handle_error(self, request, client_address):
            pass  # a client that went away or refused the certificate

    server = Server(("127.0.0.1", 0), Handler)
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(tmp, args.port_file)
    signal.signal(signal.SIGTERM, lambda *a: (server.server_close(), sys.exit(0)))
    server.serve_forever()


if __name__ == "__main__":
    main()
