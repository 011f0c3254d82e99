"""`vyr-smtpsvc serve` with Postfix's smtp-sink as its next hop, under the options it is commonly
run with: every reply smtp-sink gives is read and passed on, a message reaches its dump files, and
a smtp-sink that fails on its own (a dump file it may not write) leaves the message with the client
and a report that says what happened at the next hop. Large messages leave serve no larger than
before once it stands idle."""

import base64
import glob
import os
import shutil
import smtplib
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from smtp_test_support import TIME_LIMIT, Filter, Machine, free_port

MARK = b"[processed by the test engine]"
SENDER = "sender@example.com"
RECIPIENT = "someone@example.org"
MESSAGE = ("From: %s\r\nTo: %s\r\nSubject: through smtp-sink\r\nMIME-Version: 1.0\r\n"
           "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
           "Gr\u00fc\u00dfe aus M\u00fcnchen\r\n.a line with a leading dot\r\n" % (SENDER, RECIPIENT)).encode()


def large_message(size):
    """German text and a base64 attachment, size bytes in all, near enough."""
    head = ("From: %s\r\nTo: %s\r\nSubject: Angebot\r\nMIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
            "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
            "Anbei das Angebot f\u00fcr die B\u00fcror\u00e4ume.\r\n--b1\r\n"
            "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            % (SENDER, RECIPIENT)).encode()
    attachment = base64.encodebytes(os.urandom(size * 3 // 4)).replace(b"\n", b"\r\n")
    return head + attachment + b"--b1--\r\n"


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def wait_until_listening(port):
    deadline = time.monotonic() + TIME_LIMIT
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=TIME_LIMIT).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("smtp-sink does not listen on port %d" % port)


@unittest.skipUnless(shutil.which("smtp-sink"), "Postfix's smtp-sink is not installed")
class SmtpSinkNextHopTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine(os.environ["VYR_TEST_ENGINE"])
        # The CDO library makes the 7-bit forms for the options that take away 8BITMIME.
        self.machine.install("--cdo", os.environ["VYR_CDO_LIBRARY"])
        self.folder = tempfile.mkdtemp(prefix="vyr-sink-dump-")
        # smtp-sink drops its privileges to this user when it runs as root, as it is usually run.
        self.user = ["-u", "nobody"] if os.geteuid() == 0 else []
        if self.user:
            os.chmod(self.folder, 0o777)
        self.sink = None
        self.serve = None

    def tearDown(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        self.machine.remove()

    def stop(self):
        """Ends serve and smtp-sink and empties the dump folder for the next case."""
        if self.serve:
            self.serve.kill()
        if self.sink:
            self.sink.kill()
            self.sink.wait(timeout=TIME_LIMIT)
        self.serve = self.sink = None
        for path in glob.glob(os.path.join(self.folder, "*")):
            if os.path.isfile(path):
                os.unlink(path)

    def start(self, *options):
        self.stop()
        port = free_port()
        self.sink = subprocess.Popen(["smtp-sink", *self.user, *options, "127.0.0.1:%d" % port, "10"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wait_until_listening(port)
        self.serve = Filter(self.machine, port)

    def send(self):
        """The message through serve; the recipients refused, or the exception that refused it."""
        try:
            with smtplib.SMTP("127.0.0.1", self.serve.port, timeout=TIME_LIMIT) as client:
                return client.sendmail(SENDER, [RECIPIENT], MESSAGE)
        except smtplib.SMTPException as refusal:
            return refusal

    def dumped(self):
        content = b""
        for path in sorted(glob.glob(os.path.join(self.folder, "*"))):
            with open(path, "rb") as dump:
                content += dump.read()
        return content

    def test_every_common_option_takes_the_message(self):
        dump = os.path.join(self.folder, "mail")
        # smtp-sink writes its dumps with bare LF line ends.
        eight_bit = "Gr\u00fc\u00dfe aus M\u00fcnchen\n".encode()
        seven_bit = b"Content-Transfer-Encoding: quoted-printable\n\nGr=C3=BC=C3=9Fe aus M=C3=BCnchen\n"
        for options, body in ((["-D", dump], eight_bit), (["-d", dump], eight_bit),
                              (["-d", dump, "-c", "-h", "sink.example"], eight_bit),
                              (["-d", dump, "-p", "-F", "-E"], eight_bit),
                              (["-d", dump, "-a", "-C", "-v", "-4", "-m", "2"], eight_bit),
                              (["-d", dump, "-w", "1"], eight_bit),
                              # Without 8BITMIME, or without EHLO, the body goes on in 7 bits.
                              (["-d", dump, "-8"], seven_bit), (["-d", dump, "-e"], seven_bit)):
            with self.subTest(options=options):
                self.start(*options)
                self.assertEqual(self.send(), {})
                content = self.dumped()
                self.assertIn(MARK, content)
                self.assertIn(body, content)
                self.assertIn(b"\n.a line with a leading dot\n", content)

    def test_refusals_come_back_with_their_codes(self):
        for options, refused_code, refusal_type in (
                (["-r", "rcpt"], 450, smtplib.SMTPRecipientsRefused),
                (["-f", "rcpt"], 500, smtplib.SMTPRecipientsRefused),
                (["-f", "mail"], 500, smtplib.SMTPSenderRefused),
                (["-r", "data"], 450, smtplib.SMTPDataError),
                (["-B", "554 5.7.1 no thanks", "-f", "."], 554, smtplib.SMTPDataError)):
            with self.subTest(options=options):
                self.start(*options)
                refusal = self.send()
                self.assertIsInstance(refusal, refusal_type)
                code = (refusal.recipients[RECIPIENT][0] if isinstance(refusal, smtplib.SMTPRecipientsRefused)
                        else refusal.smtp_code)
                self.assertEqual(code, refused_code)
                self.assertEqual(self.dumped(), b"")

    def test_a_next_hop_that_breaks_off_leaves_the_message_with_the_client(self):
        unwritable = os.path.join(self.folder, "unwritable")
        os.mkdir(unwritable, 0o555)
        for options, refusal_type, said in (
                # smtp-sink cannot create its dump file, ends on a fatal error, and the kernel
                # resets the connection with the filter's next command unread.
                (["-D", os.path.join(unwritable, "mail")], smtplib.SMTPRecipientsRefused, "reset the connection"),
                (["-q", "rcpt"], smtplib.SMTPRecipientsRefused, "closed the connection"),
                # smtp-sink ends after the message's last line without a reply: not taken.
                (["-M", "1"], smtplib.SMTPDataError, "closed the connection")):
            with self.subTest(options=options):
                self.start(*options)
                refusal = self.send()
                self.assertIsInstance(refusal, refusal_type)
                code, text = (refusal.recipients[RECIPIENT] if isinstance(refusal, smtplib.SMTPRecipientsRefused)
                              else (refusal.smtp_code, refusal.smtp_error))
                self.assertEqual(code, 451)
                self.assertIn(b"4.4.2 the next hop 127.0.0.1:", text)
                self.assertIn(said.encode(), text)
                _, report = self.serve.stop()
                self.assertIn(said, report)

    @unittest.skipIf(os.environ.get("VYR_SANITIZED") == "1", "the sanitizers keep freed memory in quarantine")
    def test_large_messages_leave_no_memory_behind_once_serve_stands_idle(self):
        self.start()
        self.assertEqual(self.send(), {})  # its libraries loaded and its threads made
        before = resident_kb(self.serve.process.pid)
        self.assertGreater(before, 0)
        size = 8 << 20
        content = large_message(size)
        kept = smtplib.SMTP("127.0.0.1", self.serve.port, timeout=TIME_LIMIT)
        refused = []

        def send_on_a_new_connection():
            try:
                with smtplib.SMTP("127.0.0.1", self.serve.port, timeout=TIME_LIMIT) as client:
                    refused.append(client.sendmail(SENDER, [RECIPIENT], content))
            except smtplib.SMTPException as refusal:
                refused.append(refusal)

        try:
            senders = [threading.Thread(target=send_on_a_new_connection) for _ in range(4)]
            for sender in senders:
                sender.start()
            refused.append(kept.sendmail(SENDER, [RECIPIENT], content))
            for sender in senders:
                sender.join()
            self.assertEqual(refused, [{}] * 5)
            # Each message was held several times over; a single one's size is a generous bound
            # for what may stay once the kept connection and the threads stand idle.
            allowed = before + size // 1024
            deadline = time.monotonic() + TIME_LIMIT
            resident = resident_kb(self.serve.process.pid)
            while resident > allowed and time.monotonic() < deadline:
                time.sleep(0.2)
                resident = resident_kb(self.serve.process.pid)
            self.assertLessEqual(resident, allowed, "%d kB resident, %d kB before" % (resident, before))
            # The connection that stood idle meanwhile, and the threads that gave back, serve as before.
            self.assertEqual(kept.sendmail(SENDER, [RECIPIENT], MESSAGE), {})
            kept.quit()
            self.assertEqual(self.send(), {})
        finally:
            kept.close()


if __name__ == "__main__":
    unittest.main()
