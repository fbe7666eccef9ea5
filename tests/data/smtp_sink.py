#!/usr/bin/python3
"""An SMTP sink on 127.0.0.1 for the unit tests (Debian's python3-aiosmtpd).

Usage: smtp_sink.py DIR
Listens on a free port of 127.0.0.1 and writes the port number to DIR/port
once it accepts connections. Every message received is stored as
DIR/mail-N.txt (N counting from 1), written under a temporary name first:
the envelope, the raw message, and the message as Python's email package
decodes it, one field a line: its name, a blank, its value's bytes in hex
(UTF-8 for texts; a field with several values has a line for each).
Runs until it is terminated.
"""
import asyncio
import os
import sys
from email import message_from_bytes, policy
from email.utils import parsedate_to_datetime

from aiosmtpd.smtp import SMTP


def write_atomically(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


class Sink:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        raw = envelope.original_content or envelope.content
        msg = message_from_bytes(raw, policy=policy.default)
        sender = msg["From"].addresses[0] if msg["From"] else None
        date = parsedate_to_datetime(msg["Date"]) if msg["Date"] else None
        fields = [
            ("helo", session.host_name),
            ("mail_from", envelope.mail_from),
            *[("rcpt_to", r) for r in envelope.rcpt_tos],
            ("raw", raw),
            ("from_name", sender.display_name if sender else ""),
            ("from_address", sender.addr_spec if sender else ""),
            *[("to", a.addr_spec) for a in (msg["To"].addresses if msg["To"] else [])],
            ("subject", str(msg["Subject"]) if msg["Subject"] is not None else ""),
            ("date_epoch", str(int(date.timestamp())) if date else ""),
            ("mime_version", msg["MIME-Version"] or ""),
            ("content_type", msg.get_content_type()),
            ("charset", msg.get_content_charset() or ""),
            ("transfer_encoding", msg["Content-Transfer-Encoding"] or ""),
            ("body", msg.get_payload(decode=True)),
        ]
        text = "".join("%s %s\n" % (k, (v if isinstance(v, bytes) else str(v).encode()).hex())
                       for k, v in fields)
        self.count += 1
        write_atomically(os.path.join(self.folder, "mail-%d.txt" % self.count), text)
        return "250 OK"


def main():
    folder = sys.argv[1]
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    sink = Sink(folder)
    server = loop.run_until_complete(
        loop.create_server(lambda: SMTP(sink, hostname="sink.test"), host="127.0.0.1", port=0))
    write_atomically(os.path.join(folder, "port"), str(server.sockets[0].getsockname()[1]))
    loop.run_forever()


if __name__ == "__main__":
    main()
