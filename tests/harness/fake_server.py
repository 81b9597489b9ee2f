#!/usr/bin/python3
"""A scripted line server for exact transcripts and faults.

The script (JSON) gives a greeting, an optional SOCKS 4/4a front, and rules matched in order
against every received line (regular expressions). A rule's reply is sent with CR LF line ends
("{tag}" is replaced by the first word of the received line, for IMAP); its action may close the
connection after it ("close"), send it and then nothing more ("silent"), or send only its first
"bytes" bytes and close ("close_after_bytes"). Every received line is
appended to the transcript file at once. Listens on 127.0.0.1 on a free port, written to
--port-file. Stops on SIGTERM.
"""
import argparse
import json
import os
import re
import signal
import socket
import sys
import threading

lock = threading.Lock()


def record(path, line):
    with lock:
        with open(path, "ab") as f:
            f.write(line + b"\n")


def read_until(conn, stop):
    data = b""
    while not data.endswith(stop):
        b = conn.recv(1)
        if not b:
            raise ConnectionError
        data += b
    return data[:-len(stop)]


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        b = conn.recv(n - len(data))
        if not b:
            raise ConnectionError
        data += b
    return data


def wire(text, raw):
    data = text.encode("latin-1")
    if raw:
        return data
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return b"".join(l + b"\r\n" for l in lines)


def serve(conn, script, transcript):
    record(transcript, b"--- connection")
    try:
        if script.get("socks4a"):
            head = read_exact(conn, 8)
            user = read_until(conn, b"\0")
            ip = head[4:8]
            if ip[:3] == b"\0\0\0" and ip[3] != 0:
                host = read_until(conn, b"\0")
            else:
                host = ".".join(str(b) for b in ip).encode()
            port = (head[2] << 8) | head[3]
            record(transcript, b"SOCKS4 %d %s %d %s" % (head[0], host, port, user))
            conn.sendall(b"\0\x5a" + b"\0" * 6)
        greeting = script.get("greeting", "")
        if greeting:
            conn.sendall(wire(greeting, False))
        buf = b""
        while True:
            while b"\n" not in buf:
                chunk = conn.recv(65536)
                if not chunk:
                    return
                buf += chunk
            line, buf = buf.split(b"\n", 1)
            if line.endswith(b"\r"):
                line = line[:-1]
            record(transcript, line)
            text = line.decode("latin-1")
            tag = text.split(" ", 1)[0] if text else ""
            rule = None
            for r in script.get("rules", []):
                if re.search(r["match"], text):
                    rule = r
                    break
            if rule is None:
                reply, raw, action = script.get("default", ""), False, None
            else:
                reply, raw, action = rule.get("reply", ""), rule.get("raw", False), rule.get("action")
            data = wire(reply.replace("{tag}", tag), raw) if reply else b""
            if action == "silent":
                # Send the reply (if any), then nothing more; wait until the client gives up.
                if data:
                    conn.sendall(data)
                while conn.recv(65536):
                    pass
                return
            if action == "close_after_bytes":
                conn.sendall(data[:rule.get("bytes", 0)])
                return
            if data:
                conn.sendall(data)
            if action == "close":
                return
    except (ConnectionError, OSError):
        return
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--transcript", required=True)
    args = ap.parse_args()
    with open(args.script, "rb") as f:
        script = json.load(f)
    open(args.transcript, "wb").close()

    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(16)
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write("%d\n" % srv.getsockname()[1])
    os.replace(tmp, args.port_file)

    signal.signal(signal.SIGTERM, lambda *a: os._exit(0))
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, script, args.transcript), daemon=True).start()


if __name__ == "__main__":
    main()
