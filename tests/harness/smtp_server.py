#!/usr/bin/python3
"""An SMTP server for the tests, built on aiosmtpd.

It listens on 127.0.0.1 (on a free port when --port is 0), writes the port it got to --port-file,
and records every accepted message in --record-dir as NNNN.eml (the bytes as received after
DATA, the dot-stuffing removed) plus NNNN.json (envelope sender, recipients, the logged-in user
and the AUTH mechanism). --refuse-recipient refuses a recipient (550 with a text of its own);
--data-delay makes the server wait that many seconds before it answers the end of DATA (a slow
server). It stops on SIGTERM.
"""
import argparse
import asyncio
import json
import os
import signal
import ssl

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Recorder:
    def __init__(self, folder, refused, delay):
        self.folder = folder
        self.count = 0
        self.refused = {a.lower() for a in refused}
        self.delay = delay
        os.makedirs(folder, exist_ok=True)

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower() in self.refused:
            return "550 5.1.1 <%s>: Recipient address rejected: User unknown" % address
        envelope.rcpt_tos.append(address)
        envelope.rcpt_options.extend(rcpt_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.delay > 0:
            await asyncio.sleep(self.delay)
        self.count += 1
        base = os.path.join(self.folder, "%04d" % self.count)
        auth = session.auth_data if isinstance(session.auth_data, dict) else {}
        with open(base + ".eml.part", "wb") as f:
            f.write(envelope.original_content or b"")
        meta = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "auth_user": auth.get("user"),
            "auth_mechanism": auth.get("mechanism"),
            "tls": session.ssl is not None or server.transport.get_extra_info("sslcontext") is not None,
        }
        with open(base + ".json.part", "w") as f:
            json.dump(meta, f)
        # The message file appears last and whole: the tests wait for it.
        os.replace(base + ".json.part", base + ".json")
        os.replace(base + ".eml.part", base + ".eml")
        return "250 OK"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--port-file", required=True)
    ap.add_argument("--record-dir", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--auth-required", action="store_true")
    ap.add_argument("--auth-require-tls", choices=["true", "false"], default="false")
    ap.add_argument("--auth-exclude-mechanism", action="append", default=[])
    ap.add_argument("--tls-cert", default="")
    ap.add_argument("--tls-key", default="")
    ap.add_argument("--refuse-recipient", action="append", default=[])
    ap.add_argument("--data-delay", type=float, default=0.0)
    args = ap.parse_args()

    def authenticator(server, session, envelope, mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        user = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        ok = bool(args.user) and user == args.user and password == args.password
        return AuthResult(success=ok, handled=False,
                          auth_data={"user": user, "mechanism": mechanism} if ok else None)

    ssl_context = None
    if args.tls_cert:
        ssl_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ssl_context.load_cert_chain(args.tls_cert, args.tls_key)

    recorder = Recorder(args.record_dir, args.refuse_recipient, args.data_delay)
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def factory():
        return SMTP(recorder, hostname="harness.test", authenticator=authenticator,
                    auth_required=args.auth_required,
                    auth_require_tls=(args.auth_require_tls == "true"),
                    auth_exclude_mechanism=args.auth_exclude_mechanism,
                    data_size_limit=None, loop=loop)

    server = loop.run_until_complete(
        loop.create_server(factory, host="127.0.0.1", port=args.port, ssl=ssl_context))
    port = server.sockets[0].getsockname()[1]
    tmp = args.port_file + ".part"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)

    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    loop.run_until_complete(stop.wait())
    server.close()
    loop.run_until_complete(server.wait_closed())


if __name__ == "__main__":
    main()
