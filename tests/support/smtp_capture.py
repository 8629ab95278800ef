#!/usr/bin/python3
"""Test SMTP server on 127.0.0.1 that captures every accepted message into a folder.

Usage: smtp_capture.py FOLDER [--user U --password P] [--starttls CERT KEY]

Each message becomes FOLDER/<n>/ (made under a temporary name, then renamed) with:
  raw.eml       the message bytes as received
  envelope      "from <addr>", one "rcpt <addr>" line per recipient, "login <user>" when
                authenticated, "tls 1" when the session used STARTTLS
  subject, body, header.to, header.cc, header.bcc, header.date, header.message-id
                decoded header values and the decoded text part
  attach/<name> each attachment, decoded
Prints "READY <port>" on standard output once it accepts connections.
"""
import argparse
import email
import email.policy
import os
import signal
import socket
import sys
import threading
import warnings
import logging

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Capture:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            number = self.count
        tmp = os.path.join(self.folder, ".tmp%d" % number)
        os.makedirs(os.path.join(tmp, "attach"))
        raw = envelope.original_content or envelope.content
        with open(os.path.join(tmp, "raw.eml"), "wb") as f:
            f.write(raw)
        lines = ["from " + (envelope.mail_from or "")]
        lines += ["rcpt " + r for r in envelope.rcpt_tos]
        login = getattr(session, "auth_data", None)
        if isinstance(login, LoginPassword):
            lines.append("login " + login.login.decode("utf-8", "replace"))
        if session.ssl is not None:
            lines.append("tls 1")
        with open(os.path.join(tmp, "envelope"), "w") as f:
            f.write("\n".join(lines) + "\n")
        message = email.message_from_bytes(raw, policy=email.policy.default)
        for name in ("subject", "to", "cc", "bcc", "date", "message-id"):
            value = message.get(name)
            target = "subject" if name == "subject" else "header." + name
            if value is not None:
                with open(os.path.join(tmp, target), "w") as f:
                    f.write(str(value))
        for part in message.walk():
            if part.is_multipart():
                continue
            filename = part.get_filename()
            if filename:
                with open(os.path.join(tmp, "attach", os.path.basename(filename)), "wb") as f:
                    f.write(part.get_payload(decode=True) or b"")
            elif part.get_content_type() == "text/plain" and not os.path.exists(
                    os.path.join(tmp, "body")):
                with open(os.path.join(tmp, "body"), "w", newline="") as f:
                    f.write(part.get_content())
        os.rename(tmp, os.path.join(self.folder, str(number)))
        return "250 OK"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--user")
    parser.add_argument("--password")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    args = parser.parse_args()
    # Refused logins and failed handshakes are expected in tests: keep standard error quiet.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL + 1)

    kwargs = {"auth_require_tls": False}
    if args.user is not None:
        def authenticator(server, session, envelope, mechanism, auth_data):
            if (isinstance(auth_data, LoginPassword)
                    and auth_data.login.decode() == args.user
                    and auth_data.password.decode() == args.password):
                return AuthResult(success=True, auth_data=auth_data)
            # handled=False lets the server answer 535; success=False alone answers nothing.
            return AuthResult(success=False, handled=False)
        kwargs["authenticator"] = authenticator
        kwargs["auth_required"] = True
    if args.starttls:
        import ssl
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.starttls[0], args.starttls[1])
        kwargs["tls_context"] = context

    port = free_port()
    controller = Controller(Capture(args.folder), hostname="127.0.0.1", port=port, **kwargs)
    controller.start()
    print("READY %d" % port, flush=True)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    while not stop.wait(0.5):
        pass
    controller.stop()
    sys.exit(0)


if __name__ == "__main__":
    main()
