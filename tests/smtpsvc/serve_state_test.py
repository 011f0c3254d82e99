"""`vyr-smtpsvc serve` while its settings and state change under it: a setting changed with
`config set` holds for the next message without a restart, the log starts (and the old one is
archived) when the service starts, and damaged state makes every message wait (451) with the
reason on standard error and in the log, until the state is whole again."""

import glob
import os
import shutil
import smtplib
import time
import unittest

from smtp_test_support import TIME_LIMIT, Filter, Machine, NextHop

MARK = b"[processed by the test engine]"


def message(subject):
    return "From: sender@example.com\r\nTo: r@example.com\r\nSubject: %s\r\n\r\nBody\r\n" % subject


def wait_until(condition):
    deadline = time.monotonic() + TIME_LIMIT
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.05)
    return condition()


class ServeStateTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine(os.environ["VYR_TEST_ENGINE"])
        self.machine.install()
        self.hop = NextHop()
        self.filter = None

    def tearDown(self):
        if self.filter is not None:
            self.filter.kill()
        self.hop.close()
        self.machine.remove()

    def start(self):
        self.filter = Filter(self.machine, self.hop.port)
        return smtplib.SMTP("127.0.0.1", self.filter.port, timeout=TIME_LIMIT)

    def config_set(self, key, value):
        done = self.machine.service("config", "set", key, value)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_settings_changed_under_a_running_service_hold_for_the_next_message(self):
        with self.start() as client:
            client.sendmail("s@example.com", ["r@example.com"], message("Before"))
            self.config_set("SMTPSVC/LocalDomains", "firma.local example.com")
            client.sendmail("s@example.com", ["r@example.com"], message("Local now"))
            client.sendmail("s@example.com", ["r@example.org"], message("Still outside"))
        taken = self.hop.taken()
        self.assertEqual(len(taken), 3)
        self.assertIn(MARK, taken[0][2])
        self.assertNotIn(MARK, taken[1][2])
        self.assertIn(MARK, taken[2][2])

        self.config_set("SMTPSVC/MaxMessageSize", "10000")
        with smtplib.SMTP("127.0.0.1", self.filter.port, timeout=TIME_LIMIT) as client:
            client.ehlo("client.example.com")
            self.assertEqual(client.esmtp_features["size"], "10000")
            client.mail("s@example.com")
            client.rcpt("r@example.org")
            self.assertEqual(client.data(message("Big") + ("x" * 998 + "\r\n") * 12)[0], 552)

    def test_the_log_starts_with_the_service_and_keeps_the_old_one(self):
        log_path = os.path.join(self.machine.product, "VYRDisclaimer.log")
        with open(log_path, "w") as old_log:
            old_log.write("a line of an earlier run\n")
        with self.start() as client:
            # Started before any message: a short run's lines from now on stay in the log.
            self.assertTrue(wait_until(lambda: "VYRDisclaimerSmtpSink.so loaded." in self.machine.log()))
            submitted = self.machine.service("submit", "--from", "s@example.com", "--to", "r@example.org",
                                             "--output", os.devnull, "--input", self.message_file("Submitted"))
            self.assertEqual(submitted.returncode, 0, submitted.stderr)
            client.sendmail("s@example.com", ["r@example.org"], message("Served"))
        log = self.machine.log()
        self.assertIn('Test engine processed "Submitted"', log)
        self.assertIn('Test engine processed "Served"', log)
        self.assertNotIn("a line of an earlier run", log)
        archives = glob.glob(os.path.join(self.machine.product, "LogArchive", "VYRDisclaimer_*.log"))
        self.assertEqual(len(archives), 1)
        with open(archives[0]) as archive:
            self.assertEqual(archive.read(), "a line of an earlier run\n")

    def message_file(self, subject):
        path = os.path.join(self.machine.base, subject + ".eml")
        with open(path, "w", newline="") as written:
            written.write(message(subject))
        return path

    def test_damaged_state_keeps_each_message_with_the_client_until_it_is_whole(self):
        bindings = os.path.join(self.machine.root, "smtpsvc", "bindings.db")
        hive = os.path.join(self.machine.root, "registry", "machine.reg")
        kept = os.path.join(self.machine.base, "kept")
        with self.start() as client:
            client.ehlo("client.example.com")
            for path, damage, reason in (
                    (bindings, None, "The event-binding database %s cannot be read" % bindings),
                    (bindings, b"\x00\xff garbage", "The event-binding database %s cannot be read" % bindings),
                    (hive, b"[unclosed\n\x00", "The registry %s cannot be read" % hive)):
                with self.subTest(path=path, damage=damage):
                    shutil.copy(path, kept)
                    logged_before = len(self.machine.log())
                    if damage is None:
                        os.remove(path)
                    else:
                        with open(path, "wb") as damaged:
                            damaged.write(damage)
                    for attempt in range(2):  # said with every message
                        client.mail("s@example.com")
                        client.rcpt("r@example.org")
                        code, _ = client.data(message("Damaged %d" % attempt))
                        self.assertEqual(code, 451)
                    self.assertEqual(self.machine.log()[logged_before:].count("Error: " + reason), 2)
                    shutil.copy(kept, path)
                    self.assertEqual(client.sendmail("s@example.com", ["r@example.org"], message("Whole")), {})
                    self.assertIn(MARK, self.hop.taken()[-1][2])
        _, errors = self.filter.stop()
        self.assertEqual(errors.count("The event-binding database"), 4)
        self.assertEqual(errors.count("The registry"), 2)
        self.assertEqual(len(self.hop.taken()), 3)


if __name__ == "__main__":
    unittest.main()
