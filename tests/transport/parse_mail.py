"""Reads one mail (a file, or every mail in a folder of *.eml files) with Python's own email
package and prints what an independent reader sees in it as JSON: headers and the part tree."""
import email
import email.policy
import hashlib
import json
import os
import sys


def describe(path):
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    headers = {}
    for name in ("From", "To", "Cc", "Bcc", "Subject", "Date", "References", "X-Priority",
                 "X-Mailer", "Disposition-Notification-To", "Auto-Submitted", "MIME-Version"):
        values = msg.get_all(name)
        if values is not None:
            headers[name] = [str(v) for v in values]
    parts = []

    def walk(part, depth):
        entry = {
            "type": part.get_content_type(),
            "depth": depth,
            "charset": part.get_content_charset(),
            "cte": (part.get("Content-Transfer-Encoding") or "").lower(),
            "filename": part.get_filename(),
            "cid": (part.get("Content-ID") or "").strip("<>") or None,
            "disposition": part.get_content_disposition(),
            "typeparam": part.get_param("type"),
        }
        if part.is_multipart():
            parts.append(entry)
            for sub in part.iter_parts():
                walk(sub, depth + 1)
            return
        payload = part.get_payload(decode=True) or b""
        if part.get_content_maintype() == "text":
            entry["text"] = part.get_content()
        entry["size"] = len(payload)
        entry["sha256"] = hashlib.sha256(payload).hexdigest()
        parts.append(entry)

    walk(msg, 0)
    eight_bit = any(b >= 128 for b in raw)
    long_line = any(len(l) > 998 for l in raw.split(b"\r\n"))
    return {"headers": headers, "parts": parts, "eightBit": eight_bit, "longLine": long_line,
            "defects": [str(d) for d in msg.defects]}


target = sys.argv[1]
if os.path.isdir(target):
    out = {name: describe(os.path.join(target, name))
           for name in sorted(os.listdir(target)) if name.endswith(".eml")}
else:
    out = describe(target)
json.dump(out, sys.stdout)
