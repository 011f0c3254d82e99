#!/usr/bin/env python3
"""The resident size of `vyr-smtpsvc serve` around large messages: before, at its peak while they
pass, and 3 and 6 seconds after the last one was answered, with serve's processor time (user and
system, all its threads) per large message until the last one was answered and until 6 seconds
after. Each case starts a fresh serve with the example rules, templates and directory, sends it one
small message to load its libraries, then the large messages at once over 1 or 8 connections to
Postfix's smtp-sink. "new" connections quit after their message; "kept" ones stay open and idle
while the figures are taken, as a mail server keeps its connections to a content filter.

    bench/bench_serve_memory.py [BUILD_FOLDER]     (default: build)

Environment: VYR_SMTPSVC_PROGRAM (another serve to measure), SIZES (megabytes, default "1 10 24"),
CONNECTIONS (default "1 8"), SESSIONS (default "new kept"), MESSAGES (large messages on each
connection, default 1).
"""

import base64
import os
import shutil
import smtplib
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
SERVICE = os.environ.get("VYR_SMTPSVC_PROGRAM", os.path.join(BUILD, "platform-bin", "vyr-smtpsvc"))
TICKS = os.sysconf("SC_CLK_TCK")
SENDER, RECIPIENT = "max.muster@firma.local", "kunde@example.com"
GERMAN = ("Sehr geehrte Damen und Herren,\r\n\r\nvielen Dank für Ihre Anfrage vom Montag. Anbei erhalten "
          "Sie unser\r\nAngebot für die Büroräume in der Königstraße 12.\r\n\r\nMit freundlichen Grüßen "
          "aus München\r\nMax Muster\r\n")


def message(size):
    """A German UTF-8 text with a base64 attachment: size bytes in all, near enough."""
    head = ("From: Max Muster <%s>\r\nTo: Kunde <%s>\r\nSubject: Angebot\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n%s"
            "--b1\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            % (SENDER, RECIPIENT, GERMAN)).encode()
    encoded = base64.encodebytes(os.urandom(size * 3 // 4)).replace(b"\n", b"\r\n")
    return head + encoded + b"--b1--\r\n"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port):
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("nothing listens on port %d" % port)


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(pid):
    """User and system time of the whole process, all its threads."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class Product:
    """A platform root and product folder with the example files, as bench_serve_floor.sh has."""

    def __init__(self):
        self.base = tempfile.mkdtemp(prefix="vyr-bench-memory-")
        product = os.path.join(self.base, "product")
        os.makedirs(os.path.join(self.base, "root"))
        os.makedirs(product)
        self.env = dict(os.environ, VYR_PLATFORM_ROOT=os.path.join(self.base, "root"), VYR_PRODUCT_DIR=product)
        for name in ("VYRDisclaimerSMTPSink.so", "VYRDisclaimerProcessor.so", "VYRCdo.so",
                     "VYRDisclaimerPlatzhalter.html"):
            shutil.copy(os.path.join(BUILD, "product", name), product)
        shutil.copytree(os.path.join(BUILD, "product", "Directory"), os.path.join(product, "Directory"))
        shutil.copytree(os.path.join(ROOT, "examples", "Templates"), os.path.join(product, "Templates"))
        subprocess.run([os.path.join(BUILD, "examples", "rules", "vyr-make-example-rules"),
                        os.path.join(product, "VYRDisclaimer.dat"), product], check=True, stdout=subprocess.DEVNULL)
        for arguments in (["install", "--local-domain", "firma.local"],
                          ["regsvr", os.path.join(product, "VYRDisclaimerSMTPSink.so")]):
            subprocess.run([SERVICE, *arguments], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


def measure(product, sink_port, size_mb, connections, session, messages):
    serve = subprocess.Popen([SERVICE, "serve", "--listen", "127.0.0.1:0", "--relay", "127.0.0.1:%d" % sink_port],
                             env=product.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(serve.stdout.readline().split()[3].rstrip(",").rsplit(":", 1)[1])
        with smtplib.SMTP("127.0.0.1", port, timeout=120) as client:
            client.sendmail(SENDER, [RECIPIENT], message(2000))
        time.sleep(1.5)
        before = resident_kb(serve.pid)
        content = message(size_mb << 20)
        clients, failures = [], []
        ready = threading.Barrier(connections + 1)

        def send():
            try:
                client = smtplib.SMTP("127.0.0.1", port, timeout=300)
                client.ehlo()
                clients.append(client)
                ready.wait()
                for _ in range(messages):
                    client.sendmail(SENDER, [RECIPIENT], content)
                if session == "new":
                    client.quit()
            except Exception as error:  # the figures mean nothing then; say so
                failures.append(error)

        senders = [threading.Thread(target=send) for _ in range(connections)]
        for sender in senders:
            sender.start()
        ready.wait()
        cpu_start = cpu_seconds(serve.pid)
        peak = before
        while any(sender.is_alive() for sender in senders):
            peak = max(peak, resident_kb(serve.pid))
            time.sleep(0.02)
        answered = time.monotonic()
        cpu = cpu_seconds(serve.pid) - cpu_start
        after = {}
        for mark in (3, 6):
            while time.monotonic() < answered + mark:
                peak = max(peak, resident_kb(serve.pid))
                time.sleep(0.05)
            after[mark] = resident_kb(serve.pid)
        for client in clients:
            if session == "kept":
                client.quit()
        if failures:
            raise SystemExit("a message failed: %s" % failures[0])
        cpu_after = cpu_seconds(serve.pid) - cpu_start
        count = connections * messages
        print("%6d MB %5d %-5s %10.1f %10.1f %10.1f %10.1f %9.0f %9.0f" % (
            size_mb, connections, session, before / 1024, peak / 1024, after[3] / 1024, after[6] / 1024,
            cpu * 1000 / count, cpu_after * 1000 / count))
        sys.stdout.flush()
    finally:
        serve.terminate()
        serve.wait(timeout=60)


def main():
    for tool in ("smtp-sink",):
        if shutil.which(tool) is None:
            raise SystemExit("%s is not installed" % tool)
    product = Product()
    sink_port = free_port()
    user = ["-u", "nobody"] if os.getuid() == 0 else []
    sink = subprocess.Popen(["smtp-sink", *user, "127.0.0.1:%d" % sink_port, "256"])
    try:
        wait_for_port(sink_port)
        print("vyr-smtpsvc serve resident MB around large messages (German text, base64 attachment), "
              "%d processors, load %s" % (os.cpu_count(), open("/proc/loadavg").read().split()[:3]))
        print("%9s %5s %-5s %10s %10s %10s %10s %9s %9s" % (
            "message", "conns", "sess", "before", "peak", "after 3s", "after 6s", "cpu ms", "+6s ms"))
        for size in (int(text) for text in os.environ.get("SIZES", "1 10 24").split()):
            for connections in (int(text) for text in os.environ.get("CONNECTIONS", "1 8").split()):
                for session in os.environ.get("SESSIONS", "new kept").split():
                    measure(product, sink_port, size, connections, session, int(os.environ.get("MESSAGES", "1")))
    finally:
        sink.terminate()
        sink.wait(timeout=60)
        product.remove()


if __name__ == "__main__":
    main()
