"""`vyr-smtpsvc serve` as the after-queue content filter of a real Postfix, set up with the lines of
the README's Postfix section, on loopback ports, with a configuration and queue of its own, and
delivering into one mailbox file: external mail gets the disclaimer of the example rules, internal
mail is left as it was, a bounce with the null sender is delivered, and a next hop that is away
makes Postfix keep the message until it is back."""

import os
import pwd
import quopri
import shutil
import smtplib
import subprocess
import time
import unittest

from smtp_test_support import EXAMPLES, TIME_LIMIT, Filter, Machine, free_port

EXAMPLE_MAIL = os.path.join(EXAMPLES, "mail")
POSTFIX = shutil.which("postfix", path="/usr/sbin:/usr/bin")
# Postfix's queue runs and retries on a loaded machine.
DELIVERY_LIMIT = 180


def example_message(name):
    """An example message without the envelope lines of the Pickup folder."""
    with open(os.path.join(EXAMPLE_MAIL, name), "rb") as example:
        lines = example.read().splitlines(keepends=True)
    return b"".join(line for line in lines if not line.lower().startswith((b"x-sender:", b"x-receiver:")))


MASTER_CF = """\
{in_port}   inet  n       -       n       -       -       smtpd
pickup    unix  n       -       n       60      1       pickup
cleanup   unix  n       -       n       -       0       cleanup
qmgr      unix  n       -       n       300     1       qmgr
rewrite   unix  -       -       n       -       -       trivial-rewrite
bounce    unix  -       -       n       -       0       bounce
defer     unix  -       -       n       -       0       bounce
trace     unix  -       -       n       -       0       bounce
verify    unix  -       -       n       -       1       verify
flush     unix  n       -       n       1000    0       flush
proxymap  unix  -       -       n       -       -       proxymap
smtp      unix  -       -       n       -       -       smtp
relay     unix  -       -       n       -       -       smtp
showq     unix  n       -       n       -       -       showq
error     unix  -       -       n       -       -       error
retry     unix  -       -       n       -       -       error
discard   unix  -       -       n       -       -       discard
virtual   unix  -       n       n       -       -       virtual
anvil     unix  -       -       n       -       1       anvil
scache    unix  -       -       n       -       1       scache
postlog   unix-dgram n  -       n       -       1       postlogd
# The README's content filter lines, on the test's ports.
vyrdisclaimer unix  -       -       n       -       10      smtp
    -o smtp_data_done_timeout=1200
    -o disable_mime_output_conversion=yes
    -o smtp_generic_maps=
{back_port} inet  n       -       n       -       -       smtpd
    -o content_filter=
    -o receive_override_options=no_unknown_recipient_checks,no_header_body_checks,no_milters
    -o smtpd_helo_restrictions=
    -o smtpd_client_restrictions=
    -o smtpd_sender_restrictions=
    -o smtpd_relay_restrictions=
    -o smtpd_recipient_restrictions=permit_mynetworks,reject
    -o mynetworks=127.0.0.0/8
"""

MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {base}/queue
data_directory = {base}/data
maillog_file = {base}/maillog
maillog_file_prefixes = {base}
mail_owner = postfix
setgid_group = postdrop
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
myhostname = mx.firma.local
mydestination =
mynetworks = 127.0.0.0/8
smtpd_relay_restrictions = permit_mynetworks, reject
alias_maps =
alias_database =
smtputf8_enable = no
biff = no
# Every address is delivered into one mailbox file.
virtual_mailbox_domains = firma.local example.com
virtual_mailbox_base = {base}/mail
virtual_mailbox_maps = static:mailbox
virtual_uid_maps = static:{uid}
virtual_gid_maps = static:{gid}
# A deferred message is tried again within seconds.
queue_run_delay = 1s
minimal_backoff_time = 1s
maximal_backoff_time = 2s
# The README's content filter line, on the test's port.
content_filter = vyrdisclaimer:[127.0.0.1]:{filter_port}
"""


@unittest.skipUnless(POSTFIX and os.geteuid() == 0, "needs Postfix and root to start it")
class PostfixFilterTest(unittest.TestCase):
    def setUp(self):
        self.machine = Machine(os.path.join(os.environ["VYR_PRODUCT_FOLDER"], "VYRDisclaimerProcessor.so"))
        self.machine.install_examples(os.environ["VYR_PRODUCT_FOLDER"], os.environ["VYR_MAKE_EXAMPLE_RULES"])
        self.machine.install("--local-domain", "firma.local")
        self.base = os.path.join(self.machine.base, "postfix")
        for folder in ("etc", "queue", "data", "mail"):
            os.makedirs(os.path.join(self.base, folder))
        # A port that was free when chosen may be taken by another test before Postfix binds it.
        for attempt in range(3):
            self.in_port, self.back_port = free_port(), free_port()
            if self.in_port == self.back_port:
                continue
            self.filter = Filter(self.machine, self.back_port, "--threads", "2")
            self.write_postfix_configuration()
            if self.postfix("start", check=attempt == 2) == 0:
                break
            self.postfix("stop", check=False)
            self.filter.kill()

    def tearDown(self):
        self.postfix("stop", check=False)
        self.filter.kill()
        self.machine.remove()

    def write_postfix_configuration(self):
        postfix_user = pwd.getpwnam("postfix")
        os.chmod(self.machine.base, 0o755)  # Postfix's daemons reach their queue as the postfix user
        os.chown(os.path.join(self.base, "data"), postfix_user.pw_uid, postfix_user.pw_gid)
        os.chown(os.path.join(self.base, "mail"), postfix_user.pw_uid, postfix_user.pw_gid)
        values = dict(base=self.base, uid=postfix_user.pw_uid, gid=postfix_user.pw_gid,
                      filter_port=self.filter.port, in_port="127.0.0.1:%d" % self.in_port,
                      back_port="127.0.0.1:%d" % self.back_port)
        with open(os.path.join(self.base, "etc", "main.cf"), "w") as main_cf:
            main_cf.write(MAIN_CF.format(**values))
        with open(os.path.join(self.base, "etc", "master.cf"), "w") as master_cf:
            master_cf.write(MASTER_CF.format(**values))

    def postfix(self, command, check=True):
        done = subprocess.run([POSTFIX, "-c", os.path.join(self.base, "etc"), command], capture_output=True,
                              text=True, timeout=TIME_LIMIT)
        if check:
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr + self.maillog())
        return done.returncode

    def maillog(self):
        path = os.path.join(self.base, "maillog")
        if not os.path.exists(path):
            return ""
        with open(path, errors="replace") as log:
            return log.read()

    def send(self, sender, recipient, content):
        with smtplib.SMTP("127.0.0.1", self.in_port, timeout=TIME_LIMIT) as client:
            self.assertEqual(client.sendmail(sender, [recipient], content), {})

    def delivered(self, count, flush=False):
        """The messages of the mailbox once it holds count of them; with flush, the deferred queue is
        asked to go out now and then, as a reload may leave a deferred message to its full back-off."""
        mailbox = os.path.join(self.base, "mail", "mailbox")
        deadline = time.monotonic() + DELIVERY_LIMIT
        next_flush = time.monotonic()
        while time.monotonic() < deadline:
            if flush and time.monotonic() >= next_flush:
                self.postfix("flush", check=False)
                next_flush = time.monotonic() + 5
            if os.path.exists(mailbox):
                with open(mailbox, "rb") as box:
                    messages = box.read().split(b"\nFrom ")
                if len(messages) >= count:
                    return messages
            time.sleep(0.2)
        self.fail("%d messages not delivered in time; mail log:\n%s" % (count, self.maillog()))

    def test_through_postfix_with_the_example_rules(self):
        self.send("max.muster@firma.local", "kunde@example.com", example_message("01-plain-text.eml"))
        self.send("max.muster@firma.local", "erika.mustermann@firma.local", example_message("04-internal-only.eml"))
        bounce = (b"From: MAILER-DAEMON@example.com\r\nTo: max.muster@firma.local\r\n"
                  b"Subject: Undelivered Mail Returned to Sender\r\n\r\nThe message could not be delivered.\r\n")
        self.send("", "max.muster@firma.local", bounce)
        by_subject = {}
        for text in self.delivered(3):
            subject = [line for line in text.split(b"\n") if line.startswith(b"Subject: ")][0]
            by_subject[subject.strip()] = text
        self.assertIn(b"Return-Path: <>", by_subject[b"Subject: Undelivered Mail Returned to Sender"])

        def body(text):
            return text.replace(b"\r\n", b"\n").split(b"\n\n", 1)[1].rstrip()

        # The example rules add the sender's signature to mail that leaves the company only.
        internal = by_subject[b"Subject: Intern: Kaffee"]
        self.assertEqual(body(internal), body(example_message("04-internal-only.eml")))
        external = body(by_subject[b"Subject: Ihr Angebot"])
        decoded = quopri.decodestring(external).decode("utf-8")
        for text in ("[Externe Nachricht von Firma GmbH]", "anbei erhalten Sie unser Angebot",
                     "-- \nMax Muster\nVerkaufsleiter, Vertrieb", "Diese E-Mail enthält"):
            self.assertIn(text, decoded)
        self.assertIn("Ihr Angebot", self.machine.log())

    def test_a_next_hop_that_is_away_keeps_the_message_in_the_queue(self):
        master_cf = os.path.join(self.base, "etc", "master.cf")
        with open(master_cf) as original:
            with_back_port = original.read()
        self.postfix("stop")
        back_service = with_back_port[with_back_port.index("127.0.0.1:%d" % self.back_port):]
        with open(master_cf, "w") as without:
            without.write(with_back_port.replace(back_service, ""))
        self.postfix("start")
        self.send("max.muster@firma.local", "kunde@example.com", example_message("01-plain-text.eml"))
        deadline = time.monotonic() + DELIVERY_LIMIT
        while "status=deferred" not in self.maillog():
            self.assertLess(time.monotonic(), deadline, self.maillog())
            time.sleep(0.2)
        self.assertIn("451 4.4.2", self.maillog())
        self.assertFalse(os.path.exists(os.path.join(self.base, "mail", "mailbox")))
        with open(master_cf, "w") as restored:
            restored.write(with_back_port)
        self.postfix("reload")
        self.assertIn(b"Subject: Ihr Angebot", self.delivered(1, flush=True)[0])


if __name__ == "__main__":
    unittest.main()
