"""What the tests of `vyr-smtpsvc serve` share: a machine with the service installed and the sink
registered, the filter as a child process, and a next hop that records what it is sent."""

import os
import shutil
import signal
import socket
import socketserver
import subprocess
import tempfile
import threading

SERVICE = os.environ["VYR_SMTPSVC_PROGRAM"]
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")
TIME_LIMIT = 60  # a loaded machine, a sanitizer build: no test waits on a shorter limit


class Machine:
    """A platform root and a product folder of its own, with the sink and an engine."""

    def __init__(self, engine):
        self.base = tempfile.mkdtemp(prefix="vyr-serve-")
        self.root = os.path.join(self.base, "root")
        self.product = os.path.join(self.base, "product")
        os.makedirs(self.root)
        os.makedirs(self.product)
        self.env = dict(os.environ, VYR_PLATFORM_ROOT=self.root, VYR_PRODUCT_DIR=self.product)
        self.sink = os.path.join(self.product, "VYRDisclaimerSMTPSink.so")
        shutil.copy(os.environ["VYR_SINK_LIBRARY"], self.sink)
        shutil.copy(engine, os.path.join(self.product, "VYRDisclaimerProcessor.so"))

    def service(self, *arguments):
        return subprocess.run([SERVICE, *arguments], env=self.env, capture_output=True, text=True,
                              timeout=TIME_LIMIT)

    def install(self, *install_arguments):
        for arguments in (["install", *install_arguments], ["regsvr", self.sink]):
            done = self.service(*arguments)
            assert done.returncode == 0, done.stderr

    def install_examples(self, built_product, make_example_rules):
        """The CDO library of the built product folder, the example templates, rule file and
        directory, as the main job installs them."""
        for name in ("VYRCdo.so", "VYRDisclaimerPlatzhalter.html"):
            shutil.copy(os.path.join(built_product, name), self.product)
        shutil.copytree(os.path.join(built_product, "Directory"), os.path.join(self.product, "Directory"))
        shutil.copytree(os.path.join(EXAMPLES, "Templates"), os.path.join(self.product, "Templates"))
        subprocess.run([make_example_rules, os.path.join(self.product, "VYRDisclaimer.dat"), self.product],
                       check=True, timeout=TIME_LIMIT, stdout=subprocess.DEVNULL)

    def set_service_value(self, line):
        """Puts a value line (as the hive file writes it) into the service's settings key, which
        install --local-domain creates."""
        hive = os.path.join(self.root, "registry", "machine.reg")
        with open(hive, encoding="utf-8") as original:
            text = original.read()
        key = "[Software\\VYRPlatform\\SMTPSVC]\n"
        assert key in text, text
        with open(hive, "w", encoding="utf-8") as rewritten:
            rewritten.write(text.replace(key, key + line + "\n"))

    def log(self):
        path = os.path.join(self.product, "VYRDisclaimer.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class Filter:
    """`vyr-smtpsvc serve` on a port of the system's choice."""

    def __init__(self, machine, relay_port, *options):
        self.process = subprocess.Popen(
            [SERVICE, "serve", "--listen", "127.0.0.1:0", "--relay", "127.0.0.1:%d" % relay_port, *options],
            env=machine.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.startswith("serve: listening on "):
            self.process.kill()
            raise AssertionError("serve did not start: %r %s" % (line, self.process.stderr.read()))
        self.port = int(line.split()[3].rstrip(",").rsplit(":", 1)[1])

    def stop(self):
        """SIGTERM; the exit code and what it reported."""
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        _, errors = self.process.communicate(timeout=TIME_LIMIT)
        return self.process.returncode, errors

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=TIME_LIMIT)


class _NextHopHandler(socketserver.StreamRequestHandler):
    def reply(self, text):
        self.wfile.write((text + "\r\n").encode())
        self.wfile.flush()

    def farewell(self):
        """What Postfix's smtpd says before it closes a connection that stood idle too long."""
        self.reply("421 4.4.2 next-hop Error: timeout exceeded")

    def handle(self):
        hop = self.server.hop
        self.reply("220 next-hop ESMTP")
        sender, recipients = None, []
        while True:
            line = self.rfile.readline()
            if not line:
                return
            command = line.decode("utf-8", "replace").rstrip("\r\n")
            with hop.lock:
                hop.commands.append(command)
            verb = command[:4].upper()
            if verb == "EHLO":
                lines = ["next-hop"] + hop.extensions
                self.wfile.write("".join("250%s%s\r\n" % ("-" if number + 1 < len(lines) else " ", text)
                                         for number, text in enumerate(lines)).encode())
                self.wfile.flush()
            elif verb in ("HELO", "NOOP") or command.upper().startswith("XFORWARD "):
                self.reply("250 OK")
            elif verb == "RSET":
                sender, recipients = None, []
                self.reply("250 OK")
            elif verb == "MAIL":
                sender = command[10:].split(">")[0].lstrip("<")
                recipients = []
                self.reply("250 2.1.0 OK")
            elif verb == "RCPT":
                address = command[8:].split(">")[0].lstrip("<")
                if address.startswith("closing"):
                    self.farewell()
                    return
                if address.startswith("unknown"):
                    self.reply("550 5.1.1 <%s>: Recipient address rejected" % address)
                else:
                    recipients.append(address)
                    self.reply("250 2.1.5 OK")
            elif verb == "DATA":
                self.reply("354 go ahead")
                lines = []
                while True:
                    data_line = self.rfile.readline()
                    if not data_line or data_line == b".\r\n":
                        break
                    lines.append(data_line)
                if not data_line:
                    return
                raw = b"".join(lines)
                content = b"".join(line[1:] if line.startswith(b".") else line for line in lines)
                if b"X-Refuse: permanently" in content:
                    self.reply("554 5.7.1 Refused by the next hop")
                elif b"X-Refuse: for now" in content:
                    self.reply("452 4.3.1 Insufficient system storage")
                else:
                    with hop.lock:
                        hop.messages.append((sender, list(recipients), content))
                        hop.raw.append(raw)
                    self.reply("250 2.0.0 Ok: queued")
                    if hop.farewell_after_message:
                        self.farewell()
                        return
                sender, recipients = None, []
            elif verb == "QUIT":
                self.reply("221 2.0.0 Bye")
                return
            else:
                self.reply("502 5.5.2 Error: command not recognized")


class _ThreadingServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class NextHop:
    """An SMTP server on loopback that keeps every message it takes (and its data as sent) and
    every command line; a recipient whose name starts with "unknown" is refused, one that starts
    with "closing" is answered 421 and the connection closed, and a message with "X-Refuse:
    permanently" or "X-Refuse: for now" is refused with 554 or 452. With farewell_after_message,
    it says 421 and closes after each message it takes, as an smtpd whose idle time ran out."""

    DEFAULT_EXTENSIONS = ["PIPELINING", "8BITMIME"]

    def __init__(self, extensions=None, farewell_after_message=False):
        self.lock = threading.Lock()
        self.messages = []
        self.raw = []
        self.commands = []
        self.extensions = list(self.DEFAULT_EXTENSIONS if extensions is None else extensions)
        self.farewell_after_message = farewell_after_message
        self.server = _ThreadingServer(("127.0.0.1", 0), _NextHopHandler)
        self.server.hop = self
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def taken(self):
        with self.lock:
            return list(self.messages)

    def commands_seen(self, verb):
        """The command lines that started with verb, in order."""
        with self.lock:
            return [line for line in self.commands if line.upper().startswith(verb)]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SilentPeer:
    """A port that takes connections and never says a word (the kernel's backlog answers)."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(16)
        self.port = self.socket.getsockname()[1]

    def close(self):
        self.socket.close()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
