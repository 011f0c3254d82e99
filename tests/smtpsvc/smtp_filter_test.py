"""`vyr-smtpsvc serve` between a real SMTP client (smtplib) and a next hop of Python's: messages go
through the event and on before DATA is answered, the next hop's refusals come back with their
codes, and every trouble leaves the message with the client (4xx)."""

import email
import email.policy
import os
import resource
import select
import signal
import smtplib
import socket
import threading
import time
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


class RawClient:
    """An SMTP client over a plain socket, for what smtplib would not send."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=TIME_LIMIT)
        self.reader = self.socket.makefile("rb")
        self.greeting = self.reply()

    def send(self, data):
        self.socket.sendall(data)

    def reply(self):
        """(code, text of all lines), or (None, b"") when the connection closed."""
        lines = []
        while True:
            line = self.reader.readline()
            if not line:
                return None, b"".join(lines)
            lines.append(line)
            if line[3:4] != b"-":
                return int(line[:3]), b"".join(lines)

    def command(self, line):
        self.send(line.encode() + b"\r\n")
        return self.reply()

    def start_data(self, sender="s@example.com", recipient="r@example.org"):
        for line, expected in (("EHLO c.example.com", 250), ("MAIL FROM:<%s>" % sender, 250),
                               ("RCPT TO:<%s>" % recipient, 250), ("DATA", 354)):
            code, text = self.command(line)
            assert code == expected, "%s: %r" % (line, text)

    def close(self):
        self.reader.close()
        self.socket.close()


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

    def use_hop(self, **options):
        """A next hop of other behaviour in place of the usual one."""
        self.hop.close()
        self.hop = NextHop(**options)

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

    def test_the_rest_of_an_overlong_line_after_a_pause_is_no_command(self):
        # After a large message a kept session waits a while for its next command before it gives
        # memory back; a line cut in two across that wait is still one overlong line.
        started = self.start()
        raw = RawClient(started.port)
        try:
            raw.start_data()
            raw.send(message("Large", ("x" * 998 + "\r\n") * 1100).encode() + b".\r\n")
            self.assertEqual(raw.reply()[0], 250)
            raw.send(b"NOOP " + b"y" * 3000)
            time.sleep(2.5)
            raw.send(b"RSET\r\nNOOP\r\n")
            self.assertEqual(raw.reply()[0], 500)
            self.assertEqual(raw.reply()[0], 250)
        finally:
            raw.close()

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
            # The session goes on.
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

    def test_only_crlf_dot_crlf_ends_the_data(self):
        # SMTP smuggling: a dot beside a bare LF is data, and it goes on with CR LF line ends and
        # stuffed, so that the next hop cannot find an end in it either.
        smuggled = b"MAIL FROM:<ceo@forged.test>\r\nRCPT TO:<victim@example.com>\r\nDATA\r\nforged\r\n"
        separators = {"bare LF on both sides": b"\n.\n", "bare LF before": b"\n.\r\n",
                      "bare LF after": b"\r\n.\n", "bare LF lines": b"\nline\n"}
        started = self.start()
        for name, separator in separators.items():
            with self.subTest(name):
                client = RawClient(started.port)
                client.start_data()
                client.send(b"Subject: Smuggled\r\n\r\nbody" + separator + smuggled + b".\r\nQUIT\r\n")
                self.assertEqual(client.reply()[0], 250)
                self.assertEqual(client.reply()[0], 221)
                client.close()
        taken = self.hop.taken()
        self.assertEqual(len(taken), len(separators))
        self.assertEqual([sender for sender, _, _ in taken], ["s@example.com"] * len(separators))
        self.assertEqual(len(self.hop.commands_seen("MAIL")), len(separators))
        for (_, _, content), raw in zip(taken, self.hop.raw):
            self.assertIn(b"\r\nMAIL FROM:<ceo@forged.test>\r\n", content)
            self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        self.assertIn(b"body\r\n.\r\nMAIL FROM", taken[0][2])

    def test_long_lines_are_taken_and_passed_on_unchanged(self):
        # The transparency dot does not count (RFC 5321 4.5.3.1.6), and a line longer than RFC
        # 5321 allows is not refused: the sending server took the message already.
        lines = {"998 octets after a stuffed dot": "." + "a" * 997, "2,000 octets": "b" * 2000,
                 "longer than a piece of the filter's reading": "c" * 200000 + "d"}
        started = self.start()
        with self.client(started) as client:
            for name, line in lines.items():
                with self.subTest(name):
                    self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message(name, line + "\r\n")), {})
        self.assertEqual(len(self.hop.taken()), len(lines))
        for (_, _, content), line in zip(self.hop.taken(), lines.values()):
            self.assertIn(b"\r\n\r\n" + line.encode() + b"\r\n", content)

    def test_sigterm_during_transactions_ends_the_service(self):
        # A transaction under way may finish; a client that leaves or falls silent in one does not
        # keep the service from ending.
        started = self.start("--timeout", "3")
        finishing, leaving, silent = (RawClient(started.port) for _ in range(3))
        for client in (finishing, leaving, silent):
            client.command("EHLO c.example.com")
            self.assertEqual(client.command("MAIL FROM:<a@example.org>")[0], 250)
        started.process.send_signal(signal.SIGTERM)
        leaving.close()
        code, text = finishing.command("RCPT TO:<b@example.com>")
        if code == 250:
            self.assertEqual(finishing.command("DATA")[0], 354)
            finishing.send(message("Finished").encode() + b".\r\n")
            self.assertEqual(finishing.reply()[0], 250)
            self.assertEqual(finishing.reply()[0], 421)  # unasked: the service is stopping
        else:
            self.assertEqual(code, 421, text)
        exit_code, errors = started.stop()
        self.assertEqual(exit_code, 0, errors)
        code, text = silent.reply()
        self.assertEqual(code, 421, text)
        self.assertIn(b"4.3.2", text)
        self.assertLessEqual(len(self.hop.taken()), 1)
        finishing.close()
        silent.close()

    def test_junk_and_errors_end_a_session(self):
        # Postfix's limits: 100 junk commands, then each counts as an error; 20 errors.
        started = self.start()
        for command, first_refusal in (("NOOP", 121), ("FROB", 21)):
            with self.subTest(command):
                client = RawClient(started.port)
                client.command("EHLO c.example.com")
                client.send((command + "\r\n").encode() * 150)
                codes = []
                while not codes or codes[-1] not in (None, 421):
                    codes.append(client.reply()[0])
                self.assertEqual(len(codes), first_refusal, codes)
                self.assertEqual(client.reply()[0], None)  # closed
                client.close()
        # A delivered message starts the count afresh.
        with self.client(started) as client:
            for _ in range(3):
                for _ in range(15):
                    client.docmd("FROB")
                self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Between errors")), {})

    def test_a_transaction_cannot_be_held_open_for_ever(self):
        # A line now and then well within the command time limit (a loaded machine may hold the
        # client up for a while): the transaction's own limit (ten command limits) ends it.
        started = self.start("--timeout", "5")
        client = RawClient(started.port)
        client.start_data()
        client.send(b"Subject: Slowly\r\n\r\n")
        deadline = time.monotonic() + 5 * TIME_LIMIT
        while not select.select([client.socket], [], [], 0.4)[0]:
            self.assertLess(time.monotonic(), deadline, "the session is still open")
            client.send(b"x\r\n")
        code, text = client.reply()
        self.assertEqual(code, 421, text)
        self.assertIn(b"Transaction time limit", text)
        client.close()
        self.assertEqual(self.hop.taken(), [])

    def test_a_next_hop_that_closes_is_reached_again(self):
        # The next hop's smtpd says 421 and closes an idle connection: the next message goes
        # over a new one, and a 421 during a transaction comes back as 451 with the session kept.
        self.use_hop(farewell_after_message=True)
        started = self.start()
        with self.client(started) as client:
            for number in range(3):
                self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Again %d" % number)), {})
            self.assertEqual(client.mail("s@example.com")[0], 250)
            code, text = client.rcpt("closing@example.org")
            self.assertEqual(code, 451, text)
            self.assertEqual(client.rset()[0], 250)
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("After 421")), {})
        self.assertEqual(len(self.hop.taken()), 4)

    def test_xforward_attributes_go_on_to_a_next_hop_that_takes_them(self):
        self.use_hop(extensions=NextHop.DEFAULT_EXTENSIONS + ["XFORWARD NAME ADDR PROTO HELO SOURCE"])
        started = self.start()
        with self.client(started) as client:
            client.ehlo("mx.example.com")
            self.assertEqual(client.esmtp_features["xforward"].split(), ["NAME", "ADDR", "PROTO", "HELO", "SOURCE"])
            for arguments, expected in (("NAME=spike.example.org ADDR=192.0.2.7 PROTO=ESMTP", 250),
                                        ("PORT=25", 501),  # not taken by the next hop
                                        ("HELO=bad\x7fvalue", 501), ("", 501),
                                        ("HELO=spike.example.org SOURCE=REMOTE", 250)):
                self.assertEqual(client.docmd("XFORWARD", arguments)[0], expected, arguments)
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Forwarded")), {})
            # The attributes hold for one transaction, and are not taken inside one.
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Local")), {})
            client.mail("s@example.com")
            self.assertEqual(client.docmd("XFORWARD", "NAME=late.example.org")[0], 503)
        forwarded = self.hop.commands_seen("XFORWARD")
        self.assertEqual(forwarded, ["XFORWARD NAME=spike.example.org ADDR=192.0.2.7 PROTO=ESMTP "
                                     "HELO=spike.example.org SOURCE=REMOTE"])
        commands = self.hop.commands
        self.assertLess(commands.index(forwarded[0]), commands.index(self.hop.commands_seen("MAIL")[0]))
        self.assertEqual(len(self.hop.taken()), 2)

    def test_smtputf8_is_offered_and_passed_on_where_the_next_hop_offers_it(self):
        self.use_hop(extensions=NextHop.DEFAULT_EXTENSIONS + ["SMTPUTF8"])
        started = self.start()
        with self.client(started) as client:
            client.ehlo("mx.example.com")
            self.assertTrue(client.has_extn("smtputf8"))
            refused = client.sendmail("jürgen@example.com", ["empfänger@example.org"],
                                      message("Grüße aus Köln").encode("utf-8"), mail_options=["SMTPUTF8", "BODY=8BITMIME"])
            self.assertEqual(refused, {})
        [(sender, recipients, content)] = self.hop.taken()
        self.assertEqual((sender, recipients), ("jürgen@example.com", ["empfänger@example.org"]))
        self.assertEqual(self.hop.commands_seen("MAIL"), ["MAIL FROM:<jürgen@example.com> BODY=8BITMIME SMTPUTF8"])
        self.assertIn("Subject: Grüße aus Köln\r\n".encode("utf-8"), content)
        self.assertIn(MARK, content)
        # Neither SMTPUTF8 nor XFORWARD is offered for a next hop that does not offer them.
        self.use_hop()
        started = self.start()
        with self.client(started) as client:
            client.ehlo("mx.example.com")
            self.assertFalse(client.has_extn("smtputf8"))
            self.assertFalse(client.has_extn("xforward"))
            self.assertEqual(client.docmd("MAIL", "FROM:<a@example.com> SMTPUTF8")[0], 555)
            self.assertEqual(client.docmd("XFORWARD", "NAME=x.example.org")[0], 502)

    def test_a_next_hop_without_8bitmime_gets_a_7bit_form_or_nothing(self):
        # RFC 6152: 8-bit header text becomes encoded words and an 8-bit body quoted-printable;
        # an address cannot be written in 7 bits, so that message is refused (554 5.6.3).
        self.use_hop(extensions=["PIPELINING", "SIZE 1000"])
        started = self.start()
        convertible = message("Grüße", "Schöne Grüße\r\n").encode("utf-8")
        with self.client(started) as client:
            # The 7-bit form comes from the CDO library: without it the client keeps the message.
            with self.assertRaises(smtplib.SMTPDataError) as kept:
                client.sendmail("s@example.com", ["r@example.org"], convertible,
                                mail_options=["BODY=8BITMIME"])
            self.assertEqual(kept.exception.smtp_code, 451)
            self.machine.install("--cdo", os.environ["VYR_CDO_LIBRARY"])
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], convertible,
                                             mail_options=["BODY=8BITMIME"]), {})
            with self.assertRaises(smtplib.SMTPDataError) as refused:
                client.sendmail("s@example.com", ["r@example.org"],
                                convertible.replace(b"From: sender@", "From: jürgen@".encode("utf-8")),
                                mail_options=["BODY=8BITMIME"])
            self.assertEqual(refused.exception.smtp_code, 554)
            self.assertTrue(refused.exception.smtp_error.startswith(b"5.6.3"), refused.exception.smtp_error)
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("After")), {})
        exit_code, errors = started.stop()
        self.assertEqual(exit_code, 0, errors)
        self.assertIn("the CDO message class is not registered", errors)
        self.assertIn("does not offer 8BITMIME", errors)
        self.assertIn("takes messages of at most 1000 bytes", errors)
        [(_, _, converted), (_, _, after)] = self.hop.taken()
        self.assertTrue(all(octet < 0x80 for octet in converted), converted)
        parsed = email.message_from_bytes(converted, policy=email.policy.default)
        self.assertEqual(parsed["Subject"], "Grüße")
        self.assertIn("Schöne Grüße".encode("utf-8"), parsed.get_payload(decode=True))
        self.assertIn(MARK, after)
        self.assertEqual([line for line in self.hop.commands_seen("MAIL") if "BODY" in line], [])

    @unittest.skipIf(os.environ.get("VYR_SANITIZED") == "1", "the sanitizers reserve more address space than any limit")
    def test_a_lack_of_memory_ends_one_transaction_not_the_service(self):
        self.machine.install("--local-domain", "example.net")
        self.machine.set_service_value('"MaxMessageSize"=dword:40000000')  # 1 GiB
        started = self.start("--threads", "1")
        with self.client(started) as client:
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Warm-up")), {})
        clients = [self.client(started) for _ in range(9)]
        for client in clients:
            client.ehlo("c.example.com")
        # Room for the sessions under way, far from the size that they declare.
        with open("/proc/%d/status" % started.process.pid) as status:
            in_use = int(next(line for line in status if line.startswith("VmSize:")).split()[1]) * 1024
        limit = in_use + 64 * 1024 * 1024
        resource.prlimit(started.process.pid, resource.RLIMIT_AS, (limit, limit))
        for number, client in enumerate(clients):
            self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Declared %d" % number),
                                             mail_options=["SIZE=1073741824"]), {})
        big = clients[0]
        big.mail("s@example.com")
        big.rcpt("r@example.org")
        big.putcmd("DATA")
        self.assertEqual(big.getreply()[0], 354)
        chunk = (b"x" * 998 + b"\r\n") * 1000
        for _ in range(200):
            big.send(chunk)
        big.send(b".\r\n")
        self.assertEqual(big.getreply()[0], 451)
        self.assertEqual(big.sendmail("s@example.com", ["r@example.org"], message("After")), {})
        for client in clients:
            client.quit()
        exit_code, errors = started.stop()
        self.assertEqual(exit_code, 0, errors)
        self.assertEqual(len(self.hop.taken()), 11)


if __name__ == "__main__":
    unittest.main()
