#!/usr/bin/python3
"""An HTTPMail (WebDAV mail) server for the tests.

It serves the mailbox of one user from --mail-dir: one sub-folder per mail folder, one file per
message (listed in name order). It listens on 127.0.0.1 (a free port), writes its port to
--port-file, and speaks plain HTTP or, with --tls-cert and --tls-key, HTTPS. Every request is
recorded as one JSON line in --log (method, path, headers in order, body as base64, whether it
carried valid credentials). It stops on SIGTERM.

Addresses:
  <root path>            PROPFIND (Depth 0): the root properties (folder root, sent items,
                         deleted items, send address, ...)
  /folders/              PROPFIND: the folder listing
  /folders/<id>/         PROPFIND: the message listing of a folder; BMOVE: moves the messages
                         named in the body to the folder named by the Destination header
  /folders/<id>/<name>   GET: the message
  /sendmsg               POST: a mail to send (recorded in --mail-dir/../posted/)

--config names a JSON file that is read again at every request, so a test can change it between
checks:
  user, password          Basic authentication (none: every request is let in)
  root_path               default "/httpmail"
  folders                 [{"id": "inbox", "displayname": "inbox", "special": "inbox"}, ...]
  root_urls               overrides of the root properties ("{base}" is the server's own address)
  href_override           {"<folder>/<name>": "<href listed instead>"}
  omit_props              {"<folder>/<name>": ["date", "subject", ...]}: left out of its entry
  read                    {"<folder>/<name>": 1}
  list_collection         true: the folder lists itself first, as a collection
  listing_raw             {"<folder>": "<text>"}: sent instead of that folder's listing
  get_status              {"<folder>/<name>": 500}
  get_body                {"<folder>/<name>": "<text>"}: sent instead of the message
  stall_get               {"<folder>/<name>": true}: half the message, then nothing for 60 s
  redirect                {"<path>": "<location>"}: a 302 for any request to that path
  post_status             the status of a POST (default 200)
  move_status             the status of a BMOVE (default 207; another one moves nothing)
  root_status             the status of the root request (default 207)
"""
import argparse
import base64
import email.parser
import email.utils
import json
import os
import shutil
import signal
import socket
import ssl
import threading
import time
import xml.etree.ElementTree as ET
from datetime import timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit
from xml.sax.saxutils import escape

ARGS = None
LOG_LOCK = threading.Lock()
MAIL_LOCK = threading.Lock()
TLS = None


def config():
    try:
        with open(ARGS.config, "r", encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def base_url():
    return "%s://127.0.0.1:%d" % ("https" if TLS else "http", ARGS.bound_port)


def expand(text):
    return text.replace("{base}", base_url())


def folders(cfg):
    return cfg.get("folders") or [
        {"id": "inbox", "displayname": "inbox", "special": "inbox"},
        {"id": "sentitems", "displayname": "sentitems", "special": "sentitems"},
        {"id": "deleteditems", "displayname": "deleteditems", "special": "deleteditems"},
    ]


def folder_dir(fid):
    return os.path.join(ARGS.mail_dir, fid)


def mail_names(fid):
    try:
        return sorted(n for n in os.listdir(folder_dir(fid)) if not n.startswith("."))
    except OSError:
        return []


def iso_date(value):
    try:
        d = email.utils.parsedate_to_datetime(value)
    except (TypeError, ValueError):
        return None
    if d is None:
        return None
    if d.tzinfo is None:
        d = d.replace(tzinfo=timezone.utc)
    return d.astimezone(timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def multistatus(responses):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            '<D:multistatus xmlns:D="DAV:" xmlns:hm="urn:schemas:httpmail:" '
            'xmlns:m="urn:schemas:mailheader:" xmlns:h="urn:schemas:vexo-test:">\r\n'
            + "".join(responses) + "</D:multistatus>\r\n").encode("utf-8")


def response(href, props):
    inner = "".join("<%s>%s</%s>\r\n" % (k, v, k) for k, v in props)
    return ("<D:response>\r\n<D:href>%s</D:href>\r\n<D:propstat>\r\n<D:prop>\r\n%s</D:prop>\r\n"
            "<D:status>HTTP/1.1 200 OK</D:status>\r\n</D:propstat>\r\n</D:response>\r\n"
            % (escape(href), inner))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VexoTestHTTPMail/1.0"

    def log_message(self, fmt, *args):
        pass

    def setup(self):
        # Headers and body go out in separate writes: without this each answer would wait for
        # the client's delayed acknowledgement.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if TLS:
            self.request = TLS.wrap_socket(self.request, server_side=True)
        super().setup()

    # --- helpers ---------------------------------------------------------------------------

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def authorized(self, cfg):
        user = cfg.get("user")
        if not user:
            return True
        value = self.headers.get("Authorization") or ""
        if not value.startswith("Basic "):
            return False
        try:
            got = base64.b64decode(value[6:]).decode("utf-8")
        except ValueError:
            return False
        return got == "%s:%s" % (user, cfg.get("password", ""))

    def record(self, body, authorized):
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": base64.b64encode(body).decode("ascii"),
            "authorized": authorized,
            "tls": bool(TLS),
        }
        with LOG_LOCK:
            with open(ARGS.log, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def send(self, status, body=b"", content_type="text/xml; charset=utf-8", extra=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for k, v in (extra or []):
            self.send_header(k, v)
        self.end_headers()
        if body:
            self.wfile.write(body)

    def begin(self):
        """Reads the request, records it and checks the login; None when answered already."""
        cfg = config()
        body = self.read_body()
        ok = self.authorized(cfg)
        self.record(body, ok)
        if not ok:
            self.send(401, b"<html>login needed</html>", "text/html",
                      [("WWW-Authenticate", 'Basic realm="Vexo test mail"')])
            return None
        target = cfg.get("redirect", {}).get(self.path)
        if target:
            self.send(302, b"", "text/html", [("Location", expand(target))])
            return None
        return cfg, body

    def route(self):
        path = unquote(urlsplit(self.path).path)
        parts = [p for p in path.split("/") if p]
        return path, parts

    # --- verbs -----------------------------------------------------------------------------

    def do_PROPFIND(self):
        got = self.begin()
        if got is None:
            return
        cfg, _ = got
        path, parts = self.route()
        if path == cfg.get("root_path", "/httpmail"):
            self.send(int(cfg.get("root_status", 207)), self.root_answer(cfg))
        elif parts == ["folders"]:
            self.send(207, self.folder_answer(cfg))
        elif len(parts) == 2 and parts[0] == "folders":
            raw = cfg.get("listing_raw", {}).get(parts[1])
            if raw is not None:
                self.send(207, raw.encode("utf-8"))
            else:
                self.send(207, self.message_answer(cfg, parts[1]))
        else:
            self.send(404, b"")

    def root_answer(self, cfg):
        urls = {
            "hm:contacts": "{base}/contacts/",
            "hm:inbox": "{base}/folders/inbox/",
            "hm:outbox": "{base}/folders/outbox/",
            "hm:sendmsg": "{base}/sendmsg",
            "hm:sentitems": "{base}/folders/sentitems/",
            "hm:deleteditems": "{base}/folders/deleteditems/",
            "hm:drafts": "{base}/folders/drafts/",
            "hm:msgfolderroot": "{base}/folders/",
        }
        for k, v in cfg.get("root_urls", {}).items():
            urls[k] = v
        props = [("h:adbar", "AdPane=Off")] + [(k, escape(expand(v))) for k, v in urls.items()]
        props += [("h:maxpoll", "15"), ("h:sig", "")]
        return multistatus([response(base_url() + cfg.get("root_path", "/httpmail"), props)])

    def folder_answer(self, cfg):
        out = []
        for f in folders(cfg):
            names = mail_names(f["id"])
            props = [("D:isfolder", "1"), ("D:displayname", escape(f.get("displayname", f["id"])))]
            if f.get("special"):
                props.append(("hm:special", escape(f["special"])))
            props += [("D:hassubs", "0"), ("D:nosubs", "1"), ("hm:unreadcount", str(len(names))),
                      ("D:visiblecount", str(len(names)))]
            out.append(response("%s/folders/%s/" % (base_url(), f["id"]), props))
        return multistatus(out)

    def message_answer(self, cfg, fid):
        out = []
        if cfg.get("list_collection"):
            out.append(response("%s/folders/%s/" % (base_url(), fid),
                                [("D:isfolder", "1"), ("D:displayname", escape(fid))]))
        omit = cfg.get("omit_props", {})
        hrefs = cfg.get("href_override", {})
        reads = cfg.get("read", {})
        for name in mail_names(fid):
            key = "%s/%s" % (fid, name)
            path = os.path.join(folder_dir(fid), name)
            with open(path, "rb") as f:
                start = f.read(65536)
            end = start.find(b"\r\n\r\n")
            head = email.parser.BytesHeaderParser().parsebytes(start if end < 0 else start[: end + 4])
            values = {
                "isfolder": ("D:isfolder", "0"),
                "read": ("hm:read", str(reads.get(key, 0))),
                "hasattachment": ("m:hasattachment", "0"),
                "to": ("m:to", escape(str(head.get("To", "")))),
                "from": ("m:from", escape(str(head.get("From", "")))),
                "subject": ("m:subject", escape(str(head.get("Subject", "")))),
                "date": ("m:date", iso_date(head.get("Date"))),
                "size": ("D:getcontentlength", str(os.path.getsize(path))),
            }
            props = [v for k, v in values.items() if k not in omit.get(key, []) and v[1] is not None]
            href = expand(hrefs.get(key, "%s/folders/%s/%s" % (base_url(), fid, name)))
            out.append(response(href, props))
        return multistatus(out)

    def do_GET(self):
        got = self.begin()
        if got is None:
            return
        cfg, _ = got
        _, parts = self.route()
        if len(parts) != 3 or parts[0] != "folders":
            self.send(404, b"")
            return
        key = "%s/%s" % (parts[1], parts[2])
        status = int(cfg.get("get_status", {}).get(key, 200))
        if status != 200:
            self.send(status, b"<html>no</html>", "text/html")
            return
        replaced = cfg.get("get_body", {}).get(key)
        if replaced is not None:
            self.send(200, replaced.encode("utf-8"), "message/rfc822")
            return
        try:
            with open(os.path.join(folder_dir(parts[1]), parts[2]), "rb") as f:
                data = f.read()
        except OSError:
            self.send(404, b"")
            return
        if cfg.get("stall_get", {}).get(key):
            self.send_response(200)
            self.send_header("Content-Type", "message/rfc822")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
            return
        self.send(200, data, "message/rfc822")

    def do_BMOVE(self):
        got = self.begin()
        if got is None:
            return
        cfg, body = got
        _, parts = self.route()
        target = urlsplit(self.headers.get("Destination") or "")
        target_parts = [p for p in unquote(target.path).split("/") if p]
        if len(parts) != 2 or parts[0] != "folders" or len(target_parts) != 2 or target_parts[0] != "folders":
            self.send(400, b"")
            return
        try:
            tree = ET.fromstring(body)
        except ET.ParseError:
            self.send(400, b"")
            return
        names = [e.text or "" for e in tree.iter("{DAV:}href")]
        status = int(cfg.get("move_status", 207))
        if status != 207:
            self.send(status, b"")
            return
        os.makedirs(folder_dir(target_parts[1]), exist_ok=True)
        with MAIL_LOCK:
            for n in names:
                src = os.path.join(folder_dir(parts[1]), os.path.basename(unquote(n)))
                if os.path.exists(src):
                    shutil.move(src, os.path.join(folder_dir(target_parts[1]), os.path.basename(src)))
        self.send(207, multistatus([]))

    def do_POST(self):
        got = self.begin()
        if got is None:
            return
        cfg, body = got
        path, _ = self.route()
        if path != "/sendmsg":
            self.send(404, b"")
            return
        status = int(cfg.get("post_status", 200))
        if 200 <= status < 300:
            posted = os.path.join(os.path.dirname(os.path.abspath(ARGS.mail_dir)), "posted")
            os.makedirs(posted, exist_ok=True)
            with MAIL_LOCK:
                n = len(os.listdir(posted)) + 1
                with open(os.path.join(posted, "%04d.txt" % n), "wb") as f:
                    f.write(body)
        self.send(status, b"", "text/plain")


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that went away (or refused the certificate) is no failure of the server.
        pass


def main():
    global ARGS, TLS
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--mail-dir", required=True)
    ap.add_argument("--config", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--tls-cert", default="")
    ap.add_argument("--tls-key", default="")
    ARGS = ap.parse_args()
    if ARGS.tls_cert:
        TLS = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        TLS.load_cert_chain(ARGS.tls_cert, ARGS.tls_key)
    os.makedirs(ARGS.mail_dir, exist_ok=True)
    server = Server(("127.0.0.1", 0), Handler)
    ARGS.bound_port = server.server_address[1]
    tmp = ARGS.port_file + ".part"
    with open(tmp, "w") as f:
        f.write("%d\n" % ARGS.bound_port)
    os.replace(tmp, ARGS.port_file)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever(poll_interval=0.1)
    server.server_close()


if __name__ == "__main__":
    main()
