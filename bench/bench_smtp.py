#!/usr/bin/env python3
"""`vyr-smtpsvc serve` with the example rules against the same traffic sent straight to the next
hop (the floor) and against altermime run once per message, in the same run.

First the floor that no Python client limits: Postfix's smtp-source (a C client) sends small
messages of every body kind (German text in UTF-8 and Latin-1, quoted-printable, HTML with entities
and with umlauts, an alternative) over 1 and 8 connections, once straight to smtp-sink and once
through `serve` to the same smtp-sink; it prints messages per second and serve's share of the floor.

Then the 1 MB and 10 MB attachment messages the same way over kept connections, beside altermime,
since a Python client is slower than serve for large messages.

Then 200 messages (60 each of plain text, HTML and alternative, 16 with a 1 MB and 4 with a 10 MB
attachment) from Python's SMTP client over 1, 4 and 8 connections to Postfix's smtp-sink, once
directly and once through `serve`; altermime (installed here if missing) adds a text and an HTML
disclaimer to a file of each message, one process per message, as a pipe filter would. Prints
messages per second and ratios, for the small messages, the large ones and all 200.

    python3 bench/bench_smtp.py [--large] [BUILD_FOLDER]     (default: build)

With --large only the 1 MB and 10 MB messages from smtp-source beside altermime are measured.
"""

import base64
import os
import random
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LARGE_ONLY = "--large" in sys.argv[1:]
ARGUMENTS = [argument for argument in sys.argv[1:] if argument != "--large"]
BUILD = os.path.abspath(ARGUMENTS[0] if ARGUMENTS else os.path.join(ROOT, "build"))
os.environ.setdefault("VYR_SMTPSVC_PROGRAM", os.path.join(BUILD, "platform-bin", "vyr-smtpsvc"))
os.environ.setdefault("VYR_SINK_LIBRARY", os.path.join(BUILD, "product", "VYRDisclaimerSMTPSink.so"))
sys.path.insert(0, os.path.join(ROOT, "tests", "smtpsvc"))

from smtp_test_support import EXAMPLES, Filter, Machine, free_port  # noqa: E402

MIX = {"plain": 60, "html": 60, "alternative": 60, "1 MB attachment": 16, "10 MB attachment": 4}
SMALL = ("plain", "html", "alternative")
CONNECTIONS = (1, 4, 8)
C_CLIENT_CONNECTIONS = (1, 8)
C_CLIENT_MESSAGES = 2000
SENDER = "max.muster@firma.local"
RECIPIENT = "kunde@example.com"


def header(subject, content_type):
    return ("From: Max Muster <%s>\r\nTo: Kunde <%s>\r\nSubject: %s\r\nMessage-ID: <%s@firma.local>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: %s\r\n" % (SENDER, RECIPIENT, subject, subject.replace(" ", "-"),
                                                             content_type))


TEXT = "Sehr geehrte Damen und Herren,\r\n\r\nanbei erhalten Sie unser Angebot wie besprochen.\r\n\r\nMax Muster\r\n"
HTML = "<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei unser Angebot.</p></body></html>\r\n"


def attachment_message(subject, size):
    """German UTF-8 text and a base64 attachment, as users send large mail."""
    data = base64.encodebytes(random.Random(size).randbytes(size)).decode().replace("\n", "\r\n")
    return (header(subject, 'multipart/mixed; boundary="b1"') + "\r\n--b1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + GERMAN +
            "--b1\r\nContent-Type: application/octet-stream\r\n"
            'Content-Disposition: attachment; filename="a.bin"\r\n'
            "Content-Transfer-Encoding: base64\r\n\r\n" + data + "--b1--\r\n").encode()


def messages():
    plain = (header("plain", "text/plain; charset=utf-8") + "\r\n" + TEXT).encode()
    html = (header("html", "text/html; charset=utf-8") + "\r\n" + HTML).encode()
    alternative = (header("alternative", 'multipart/alternative; boundary="b1"') + "\r\n--b1\r\n"
                   "Content-Type: text/plain; charset=utf-8\r\n\r\n" + TEXT + "--b1\r\n"
                   "Content-Type: text/html; charset=utf-8\r\n\r\n" + HTML + "--b1--\r\n").encode()
    return {"plain": plain, "html": html, "alternative": alternative,
            "1 MB attachment": attachment_message("attachment 1MB", 1 << 20),
            "10 MB attachment": attachment_message("attachment 10MB", 10 << 20)}


GERMAN = ("Sehr geehrte Damen und Herren,\r\n\r\nvielen Dank für Ihre Anfrage vom Montag. Anbei erhalten Sie "
          "unser\r\nAngebot für die Büroräume in der Königstraße 12; die Übergabe ist für März\r\n"
          "geplant.\r\n\r\nMit freundlichen Grüßen aus München\r\nMax Muster\r\n")
HTML_ENTITIES = ("<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei unser Angebot f&uuml;r die "
                 "B&uuml;ror&auml;ume in der K&ouml;nigstra&szlig;e.</p></body></html>\r\n")
HTML_UMLAUTS = ("<html><body><p>Sehr geehrte Damen und Herren,</p><p>anbei unser Angebot für die Büroräume "
                "in der Königstraße.</p></body></html>\r\n")


def quoted_printable(text):
    import quopri
    return quopri.encodestring(text.replace("\r\n", "\n").encode("utf-8")).decode("ascii").replace("\n", "\r\n")


def small_kinds():
    """One small message of each body kind users send, as bytes."""
    def mail(kind, content_type, encoding, body):
        return (header(kind, content_type) + ("Content-Transfer-Encoding: %s\r\n" % encoding if encoding else "")
                + "\r\n").encode() + body

    return {
        "German UTF-8 8bit": mail("german", "text/plain; charset=utf-8", "8bit", GERMAN.encode("utf-8")),
        "German Latin-1 8bit": mail("latin1", "text/plain; charset=iso-8859-1", "8bit", GERMAN.encode("latin-1")),
        "quoted-printable": mail("qp", "text/plain; charset=utf-8", "quoted-printable",
                                 quoted_printable(GERMAN).encode()),
        "HTML entities": mail("html", "text/html; charset=us-ascii", "", HTML_ENTITIES.encode()),
        "HTML umlauts 8bit": mail("htmlutf8", "text/html; charset=utf-8", "8bit", HTML_UMLAUTS.encode("utf-8")),
        "alternative": mail("alternative", 'multipart/alternative; boundary="b1"', "",
                            ("--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit"
                             "\r\n\r\n" + GERMAN + "--b1\r\nContent-Type: text/html; charset=utf-8\r\n"
                             "Content-Transfer-Encoding: 8bit\r\n\r\n" + HTML_UMLAUTS + "--b1--\r\n").encode()),
    }


def c_client_rate(port, path, connections, count=C_CLIENT_MESSAGES, keep=False):
    """Messages per second that smtp-source sends of the file over the connections; with keep,
    message after message on each connection."""
    started = time.perf_counter()
    subprocess.run(["smtp-source", *(["-d"] if keep else []), "-s", str(connections), "-m", str(count),
                    "-f", SENDER, "-t", RECIPIENT, "-F", path, "127.0.0.1:%d" % port], check=True,
                   stdout=subprocess.DEVNULL, timeout=600)
    return count / (time.perf_counter() - started)


def measure_c_floor(sink_port, serve_port, folder):
    print("small messages from smtp-source (%d each), messages per second; floor: smtp-source to smtp-sink"
          % C_CLIENT_MESSAGES)
    print("%-22s %5s %9s %9s %9s" % ("body kind", "conns", "floor", "serve", "serve/flr"))
    for kind, content in small_kinds().items():
        # smtp-source ends each line of the file with CR LF itself.
        path = os.path.join(folder, "message.eml")
        with open(path, "wb") as message:
            message.write(content.replace(b"\r\n", b"\n"))
        for connections in C_CLIENT_CONNECTIONS:
            floor = c_client_rate(sink_port, path, connections)
            filtered = c_client_rate(serve_port, path, connections)
            print("%-22s %5d %9.0f %9.0f %9.2f" % (kind, connections, floor, filtered, filtered / floor))


def measure_c_large(sink_port, serve_port, kinds, folder):
    """The large messages from smtp-source, which a Python client would limit, beside altermime."""
    print("large messages from smtp-source over kept connections, messages per second; floor: smtp-source "
          "to smtp-sink; altermime: one process per message on a file of the same message")
    print("%-18s %5s %9s %9s %9s %9s %9s" % ("messages", "conns", "floor", "serve", "altermime", "serve/flr",
                                            "serve/alt"))
    for kind, count in (("1 MB attachment", 100), ("10 MB attachment", 20)):
        path = os.path.join(folder, "large.eml")
        with open(path, "wb") as message:
            message.write(kinds[kind].replace(b"\r\n", b"\n"))
        altermime = altermime_rate([kinds[kind]] * max(count // 10, 2), folder)
        for connections in CONNECTIONS:
            floor = c_client_rate(sink_port, path, connections, count, keep=True)
            filtered = c_client_rate(serve_port, path, connections, count, keep=True)
            print("%-18s %5d %9.1f %9.1f %9.1f %9.2f %9.1f" % (kind, connections, floor, filtered, altermime,
                                                              filtered / floor, filtered / altermime))


def send_all(port, contents, connections):
    """Messages per second for the contents over the connections, each taking every n-th."""
    failures = []

    def send(first):
        try:
            with smtplib.SMTP("127.0.0.1", port, timeout=300) as client:
                for content in contents[first::connections]:
                    client.sendmail(SENDER, [RECIPIENT], content)
        except Exception as error:  # reported below: a benchmark that lost messages shows no figure
            failures.append(error)

    threads = [threading.Thread(target=send, args=(first,)) for first in range(connections)]
    started = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - started
    if failures:
        raise SystemExit("sending failed: %r" % failures[0])
    return len(contents) / elapsed


def altermime_rate(contents, folder):
    disclaimer_text = os.path.join(EXAMPLES, "Templates", "VYRDisclaimerTemplate.txt")
    disclaimer_html = os.path.join(EXAMPLES, "Templates", "VYRDisclaimerTemplate.html")
    paths = []
    for index, content in enumerate(contents):
        path = os.path.join(folder, "m%d.eml" % index)
        with open(path, "wb") as message:
            message.write(content)
        paths.append(path)
    started = time.perf_counter()
    for path in paths:
        subprocess.run(["altermime", "--input=" + path, "--disclaimer=" + disclaimer_text,
                        "--disclaimer-html=" + disclaimer_html], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - started
    for path in paths:
        os.unlink(path)
    return len(contents) / elapsed


def wait_until_listening(port):
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
            return
        except OSError:
            time.sleep(0.1)
    raise SystemExit("smtp-sink does not listen on port %d" % port)


def ensure_altermime():
    if shutil.which("altermime"):
        return
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "-qq", "--no-install-recommends", "altermime"],
                   check=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def main():
    ensure_altermime()
    product = os.path.join(BUILD, "product")
    machine = Machine(os.path.join(product, "VYRDisclaimerProcessor.so"))
    sink = None
    serve = None
    try:
        machine.install_examples(product, os.path.join(BUILD, "examples", "rules", "vyr-make-example-rules"))
        machine.install("--local-domain", "firma.local")
        sink_port = free_port()
        user = [] if os.geteuid() != 0 else ["-u", "nobody"]
        sink = subprocess.Popen(["smtp-sink", *user, "127.0.0.1:%d" % sink_port, "256"])
        wait_until_listening(sink_port)
        serve = Filter(machine, sink_port)
        kinds = messages()
        # A long-running service loads its libraries and rules with its first message: that is
        # no cost of each message, so one message goes each way before the clock runs.
        for port in (sink_port, serve.port):
            send_all(port, [kinds["plain"]], 1)
        if shutil.which("smtp-source"):
            with tempfile.TemporaryDirectory() as folder:
                if not LARGE_ONLY:
                    measure_c_floor(sink_port, serve.port, folder)
                measure_c_large(sink_port, serve.port, kinds, folder)
        if LARGE_ONLY:
            return
        small = [kinds[kind] for kind in SMALL for _ in range(MIX[kind])]
        large = [kinds[kind] for kind in MIX if kind not in SMALL for _ in range(MIX[kind])]
        print("messages per second, %d processors; serve with the example rules" % os.cpu_count())
        print("%-18s %5s %9s %9s %9s %9s %9s" % ("messages", "conns", "floor", "serve", "altermime",
                                                "serve/flr", "serve/alt"))
        for name, contents in (("%d small" % len(small), small), ("%d large" % len(large), large),
                               ("all %d" % (len(small) + len(large)), small + large)):
            with tempfile.TemporaryDirectory() as folder:
                altermime = altermime_rate(contents, folder)
            for connections in CONNECTIONS:
                floor = send_all(sink_port, contents, connections)
                filtered = send_all(serve.port, contents, connections)
                print("%-18s %5d %9.1f %9.1f %9.1f %9.2f %9.1f" % (name, connections, floor, filtered, altermime,
                                                                  filtered / floor, filtered / altermime))
    finally:
        if serve:
            serve.kill()
        if sink:
            sink.terminate()
            sink.wait()
        machine.remove()


if __name__ == "__main__":
    main()
