"""`vyr-smtpsvc serve` between a real SMTP client (smtplib) and a next hop of Python's: messages go
through the event and on before DATA is answered, the next hop's refusals come back with their
codes, and every trouble leaves the message with the client (4xx)."""

import os
import smtplib
import socket
import threading
import unittest

from smtp_test_support import TIME_LIMIT, Filter, Machine, NextHop, SilentPeer, free_port

MARK = b"[processed by the test engine]"


def message(subject, body="Body\r\n", extra_headers=""):
    return ("From: sender@example.com\r\nTo: someone@example.org\r\nSubject: %s\r\n%s\r\n%s"
            % (subject, extra_headers, body))


def non_loopback_address():
    """An IPv4 address of this host that is not a loopback address, or None."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("192.0.2.1", 9))  # no packet is sent: this only picks the route's source
        address = probe.getsockname()[0]
    except OSError:
        return None
    finally:
        probe.close()
    return None if address.startswith("127.") or address == "0.0.0.0" else address


class FilterTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine(os.environ["VYR_TEST_ENGINE"])
        self.machine.install()
        self.hop = NextHop()
        self.filters = []

    def tearDown(self):
        for started in self.filters:
            started.kill()
        self.hop.close()
        self.machine.remove()

    def start(self, *options, relay_port=None):
        started = Filter(self.machine, relay_port or self.hop.port, *options)
        self.filters.append(started)
        return started

    def client(self, started):
        return smtplib.SMTP("127.0.0.1", started.port, timeout=TIME_LIMIT)

    def test_messages_go_through_the_event_to_the_next_hop(self):
        # A long-running service starts its log afresh.
        with open(os.path.join(self.machine.product, "VYRDisclaimer.log"), "w") as old_log:
            old_log.write("a line of an earlier run\n")
        started = self.start("--threads", "2")
        with self.client(started) as client:
            code, _ = client.ehlo("client.example.com")
            self.assertEqual(code, 250)
            for extension in ("pipelining", "8bitmime", "enhancedstatuscodes"):
                self.assertTrue(client.has_extn(extension), extension)
            self.assertEqual(client.esmtp_features["size"], "52428800")
            # Lines that start with a dot survive both hops; a bounce has the null sender.
            body = ".leading dot\r\n..two dots\r\n.\r\nlast\r\n"
            refused = client.sendmail("", ["a@example.org", "b@example.com"], message("Bounce", body))
            self.assertEqual(refused, {})
            client.sendmail("sender@example.com", ["c@example.org"], message("Second").encode(),
                            mail_options=["BODY=8BITMIME", "SIZE=100"])
        taken = self.hop.taken()
        self.assertEqual(len(taken), 2)
        sender, recipients, content = taken[0]
        self.assertEqual(sender, "")
        self.assertEqual(recipients, ["a@example.org", "b@example.com"])
        self.assertIn(b"\r\n.leading dot\r\n..two dots\r\n.\r\nlast\r\n", content)
        self.assertIn(MARK, content)
        self.assertEqual(taken[1][0], "sender@example.com")
        self.assertIn(MARK, taken[1][2])
        self.assertIn('Test engine processed "Bounce"', self.machine.log())
        self.assertNotIn("a line of an earlier run", self.machine.log())

    def test_a_large_message_comes_through_whole(self):
        # Larger than the pieces in which the filter reads and sends, with a dot at the start of
        # every third line, so that pieces start and end on stuffed lines.
        lines = [(".%06d dotted" if number % 3 == 0 else "%06d " + "x" * 60) % number for number in range(20000)]
        body = "\r\n".join(lines) + "\r\n"
        started = self.start()
        with self.client(started) as client:
            self.assertEqual(client.sendmail("sender@example.com", ["x@example.org"], message("Large", body)), {})
        [(_, _, content)] = self.hop.taken()
        self.assertIn(b"\r\n\r\n" + body.encode(), content)
        self.assertIn(MARK, content)

    def test_many_connections_at_once_each_message_once(self):
        started = self.start("--threads", "4")

        def send(number):
            with self.client(started) as client:
                for index in range(5):
                    subject = "Parallel %d-%d" % (number, index)
                    client.sendmail("sender@example.com", ["x@example.org"], message(subject))

        threads = [threading.Thread(target=send, args=(number,)) for number in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        subjects = sorted(content.split(b"Subject: ")[1].split(b"\r\n")[0] for _, _, content in self.hop.taken())
        self.assertEqual(subjects, sorted(b"Parallel %d-%d" % (n, i) for n in range(8) for i in range(5)))
        self.assertTrue(all(MARK in content for _, _, content in self.hop.taken()))

    def test_the_next_hops_refusals_come_back_with_their_codes(self):
        started = self.start()
        with self.client(started) as client:
            refused = client.sendmail("s@example.com", ["unknown@example.org", "known@example.org"],
                                      message("Partly"))
            self.assertEqual(refused, {"unknown@example.org": (550, b"5.1.1 <unknown@example.org>: Recipient address rejected")})
            with self.assertRaises(smtplib.SMTPRecipientsRefused):
                client.sendmail("s@example.com", ["unknown@example.org"], message("Nobody"))
            for header, code in (("X-Refuse: permanently\r\n", 554), ("X-Refuse: for now\r\n", 452)):
                with self.assertRaises(smtplib.SMTPDataError) as refusal:
                    client.sendmail("s@example.com", ["known@example.org"], message("Refused", extra_headers=header))
                self.assertEqual(refusal.exception.smtp_code, code)
            # The session goes on after refusals.
            self.assertEqual(client.sendmail("s@example.com", ["known@example.org"], message("After")), {})
        self.assertEqual([content.count(b"Subject: ") for _, _, content in self.hop.taken()], [1, 1])
        self.assertEqual(self.hop.taken()[0][1], ["known@example.org"])

    def test_a_next_hop_that_is_away_or_silent_keeps_the_message_with_the_client(self):
        silent = SilentPeer()
        try:
            for relay_port, options in ((free_port(), ()), (silent.port, ("--timeout", "2"))):
                started = self.start(*options, relay_port=relay_port)
                with self.client(started) as client:
                    client.ehlo("client.example.com")
                    code, text = client.mail("s@example.com")
                    self.assertEqual(code, 451, text)
                    self.assertTrue(text.startswith(b"4.4."), text)
                    # The session stays usable for the next try.
                    self.assertEqual(client.noop()[0], 250)
        finally:
            silent.close()

    def test_commands_out_of_order_unknown_or_too_long(self):
        started = self.start()
        with self.client(started) as client:
            cases = [
                ("MAIL FROM:<a@example.com>", 503),  # before EHLO
                ("EHLO client.example.com", 250),
                ("RCPT TO:<b@example.org>", 503),
                ("DATA", 503),
                ("FROB", 500),
                ("VRFY someone", 502),
                ("MAIL FROM:a@example.com", 501),
                ("MAIL FROM:<a@example.com> SIZE=999999999", 552),
                ("MAIL FROM:<a@example.com> FROB=1", 555),
                ("MAIL FROM:<a@example.com>", 250),
                ("MAIL FROM:<a@example.com>", 503),
                ("DATA", 554),  # no recipient yet
                ("RCPT TO:<>", 501),
                ("RCPT TO:<" + "x" * 600 + "@example.org>", 500),
                ("RSET", 250),
                ("NOOP", 250),
            ]
            for command, expected in cases:
                client.putcmd(command)
                code, text = client.getreply()
                self.assertEqual(code, expected, "%s: %s" % (command, text))
                if code >= 400:
                    self.assertRegex(text.decode(), r"^\d\.\d\.\d ", command)

    def test_a_message_over_the_size_limit_is_refused_whole(self):
        self.machine.install("--local-domain", "example.net")
        self.machine.set_service_value('"MaxMessageSize"=dword:00002710')  # 10000 bytes
        started = self.start()
        with self.client(started) as client:
            client.ehlo("client.example.com")
            self.assertEqual(client.esmtp_features["size"], "10000")
            client.mail("s@example.com")
            client.rcpt("r@example.org")
            code, _ = client.data(message("Big", ("x" * 990 + "\r\n") * 11))
            self.assertEqual(code, 552)
            # A line longer than RFC 5321 allows is refused too; the session goes on.
            client.mail("s@example.com")
            client.rcpt("r@example.org")
            self.assertEqual(client.data(message("Long", "y" * 1200 + "\r\n"))[0], 500)
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Small")), {})
        self.assertEqual(len(self.hop.taken()), 1)

    def test_a_client_that_leaves_during_data_or_falls_silent(self):
        started = self.start("--timeout", "2")
        with socket.create_connection(("127.0.0.1", started.port), timeout=TIME_LIMIT) as raw:
            reader = raw.makefile("rb")
            reader.readline()
            raw.sendall(b"EHLO c\r\nMAIL FROM:<s@example.com>\r\nRCPT TO:<r@example.org>\r\nDATA\r\n")
            while not reader.readline().startswith(b"354"):
                pass
            raw.sendall(b"Subject: Cut off\r\n\r\nhalf a messa")
        # A silent client is told and let go.
        with socket.create_connection(("127.0.0.1", started.port), timeout=TIME_LIMIT) as raw:
            reader = raw.makefile("rb")
            reader.readline()
            self.assertTrue(reader.readline().startswith(b"421 4.4.2"))
        with self.client(started) as client:
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Whole")), {})
        self.assertEqual([b"Subject: Whole" in content for _, _, content in self.hop.taken()], [True])

    def test_connections_over_the_limit_are_told_to_come_back(self):
        started = self.start("--max-connections", "2")
        first, second = self.client(started), self.client(started)
        with self.assertRaises(smtplib.SMTPConnectError) as refused:
            self.client(started)
        self.assertEqual(refused.exception.smtp_code, 421)
        first.quit()
        second.quit()
        first.close()
        second.close()

    def test_clients_of_other_hosts_are_refused(self):
        # The next hop trusts the filter, so a client that is not on this host must not reach it.
        own_address = non_loopback_address()
        if own_address is None:
            self.skipTest("this host has no address besides loopback")
        started = self.start("--listen", "0.0.0.0:0")
        with self.assertRaises(smtplib.SMTPConnectError) as refused:
            smtplib.SMTP(own_address, started.port, timeout=TIME_LIMIT)
        self.assertEqual(refused.exception.smtp_code, 554)
        with self.client(started) as client:
            self.assertEqual(client.noop()[0], 250)
        self.assertEqual(self.hop.taken(), [])

    def test_sigterm_finishes_the_message_in_hand_and_sends_the_rest_away(self):
        started = self.start()
        idle = self.client(started)
        idle.ehlo("idle.example.com")
        busy = self.client(started)
        busy.ehlo("busy.example.com")
        busy.mail("s@example.com")
        busy.rcpt("r@example.org")
        busy.putcmd("DATA")
        self.assertEqual(busy.getreply()[0], 354)
        busy.send(message("In hand").encode() + b".\r\n")
        code, errors = started.stop()
        # The message that was under way went on; the idle session was sent away.
        self.assertEqual(busy.getreply()[0], 250, "exit %s: %s" % (code, errors))
        self.assertEqual(idle.getreply()[0], 421)
        self.assertEqual(code, 0, errors)
        self.assertEqual(len(self.hop.taken()), 1)
        busy.close()
        idle.close()


if __name__ == "__main__":
    unittest.main()
