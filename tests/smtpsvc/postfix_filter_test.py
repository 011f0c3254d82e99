"""`vyr-smtpsvc` in a real Postfix, set up with the lines of the README's Postfix section, on
loopback ports, with a configuration and queue of its own, and delivering into one mailbox file:
as the after-queue content filter (`serve`) and as the pipe filter (`submit` and sendmail). External
mail gets the disclaimer of the example rules, internal mail is left as it was, a bounce with the
null sender is delivered, and a next hop that is away or a filter that cannot run makes Postfix
keep the message until it can go on. Only the mail of the organisation's own clients goes
through the filter; with OpenDKIM as the README sets it up, that mail is signed after the filter,
and outside mail keeps its sender's signature."""

import base64
import os
import pwd
import quopri
import re
import shutil
import smtplib
import socket
import subprocess
import time
import unittest

from smtp_test_support import EXAMPLES, SERVICE, TIME_LIMIT, Filter, Machine, free_port

EXAMPLE_MAIL = os.path.join(EXAMPLES, "mail")
README = os.path.join(EXAMPLES, "..", "README.md")
POSTFIX = shutil.which("postfix", path="/usr/sbin:/usr/bin")
UNSHARE = shutil.which("unshare", path="/usr/bin:/bin")
OPENDKIM = shutil.which("opendkim", path="/usr/sbin:/usr/bin")
OPENDKIM_TESTMSG = shutil.which("opendkim-testmsg", path="/usr/sbin:/usr/bin")
OPENDKIM_GENKEY = shutil.which("opendkim-genkey", path="/usr/sbin:/usr/bin")
# Clients of the organisation's own network and of the outside world, told apart by their address.
INTERNAL_CLIENT = "127.0.0.2"
OUTSIDE_CLIENT = "127.0.0.3"
# Postfix's queue runs and retries on a loaded machine.
DELIVERY_LIMIT = 180


def example_message(name):
    """An example message without the envelope lines of the Pickup folder."""
    with open(os.path.join(EXAMPLE_MAIL, name), "rb") as example:
        lines = example.read().splitlines(keepends=True)
    return b"".join(line for line in lines if not line.lower().startswith((b"x-sender:", b"x-receiver:")))


def readme_block(after, *replacements):
    """The indented block of the README that follows the line ending in after, unindented, with
    each (old, new) of the replacements made: the test's ports, paths and account. Lines indented
    deeper than the block's first (master.cf's option lines) keep the difference."""
    with open(README, encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    start = next(number for number, line in enumerate(lines) if line.endswith(after)) + 2
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line)
    while block and not block[-1]:
        block.pop()
    indent = len(block[0]) - len(block[0].lstrip())
    text = "\n".join(line[indent:] for line in block) + "\n"
    for old, new in replacements:
        assert old in text, "the README's lines after %r have no %r" % (after, old)
        text = text.replace(old, new)
    return text


# The services of every test's Postfix; each test adds its way in and its filter.
MASTER_CF = """\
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
mynetworks = 127.0.0.1/32 127.0.0.2/32
smtpd_relay_restrictions = permit_mynetworks, reject_unauth_destination
alias_maps =
alias_database =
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
"""

# The filter finds the test's machine through its variables; installed, it needs none.
PIPE_FILTER_MAIN_CF = """\
export_environment = TZ MAIL_CONFIG LANG VYR_PLATFORM_ROOT={root} VYR_PRODUCT_DIR={product}
"""


class PostfixTestCase(unittest.TestCase):
    """A machine with the example rules and a Postfix of the test's own that delivers into one
    mailbox; a subclass starts its filter and gives its own lines of main.cf and master.cf."""

    def setUp(self):
        self.machine = Machine(os.path.join(os.environ["VYR_PRODUCT_FOLDER"], "VYRDisclaimerProcessor.so"))
        self.machine.install_examples(os.environ["VYR_PRODUCT_FOLDER"], os.environ["VYR_MAKE_EXAMPLE_RULES"])
        self.machine.install("--local-domain", "firma.local")
        self.base = os.path.join(self.machine.base, "postfix")
        for folder in ("etc", "queue", "data", "mail"):
            os.makedirs(os.path.join(self.base, folder))
        # A port that was free when chosen may be taken by another test before Postfix binds it.
        for attempt in range(3):
            self.in_port = free_port()
            main_cf, master_cf = self.start_filter()
            self.write_postfix_configuration(main_cf, master_cf)
            if self.start_postfix(check=attempt == 2) == 0:
                break
            self.postfix("stop", check=False)
            self.stop_filter()

    def tearDown(self):
        self.postfix("stop", check=False)
        self.stop_filter()
        self.machine.remove()

    def start_filter(self):
        """Starts the filter; the lines it adds to main.cf and master.cf."""
        raise NotImplementedError

    def stop_filter(self):
        pass

    def start_postfix(self, check):
        return self.postfix("start", check=check)

    def write_postfix_configuration(self, main_cf, master_cf):
        postfix_user = pwd.getpwnam("postfix")
        os.chmod(self.machine.base, 0o755)  # Postfix's daemons reach their queue as the postfix user
        os.chown(os.path.join(self.base, "data"), postfix_user.pw_uid, postfix_user.pw_gid)
        os.chown(os.path.join(self.base, "mail"), postfix_user.pw_uid, postfix_user.pw_gid)
        values = dict(base=self.base, uid=postfix_user.pw_uid, gid=postfix_user.pw_gid)
        with open(os.path.join(self.base, "etc", "main.cf"), "w") as main_file:
            main_file.write(MAIN_CF.format(**values) + main_cf)
        with open(os.path.join(self.base, "etc", "master.cf"), "w") as master_file:
            master_file.write(MASTER_CF + master_cf)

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

    def send(self, sender, recipient, content, client_address=INTERNAL_CLIENT):
        with smtplib.SMTP("127.0.0.1", self.in_port, timeout=TIME_LIMIT,
                          source_address=(client_address, 0)) as client:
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

    def check_the_example_mail_flow(self):
        """External mail gets the disclaimer, internal mail is unchanged, a bounce is delivered."""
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

    def own_mail_to(self, destination):
        """The README's lines of main.cf that send the mail of the organisation's networks to the
        filter's destination, with its table, which holds the internal client."""
        clients = os.path.join(self.base, "etc", "vyrdisclaimer_clients.cidr")
        with open(clients, "w") as table:
            table.write(readme_block("one line for each such network:", ("192.168.10.0/24", INTERNAL_CLIENT + "/32"),
                                     ("vyrdisclaimer:[127.0.0.1]:10025", destination)))
        return readme_block("lists more):", ("/etc/postfix/vyrdisclaimer_clients.cidr", clients))

    def start_content_filter(self):
        """Starts `serve`; the README's lines of main.cf and master.cf for it, with the test's
        ports."""
        self.back_port = free_port()
        while self.back_port == self.in_port:
            self.back_port = free_port()
        self.filter = Filter(self.machine, self.back_port, "--threads", "2")
        self.addCleanup(self.filter.kill)  # also when the set-up fails after this
        main_cf = self.own_mail_to("vyrdisclaimer:[127.0.0.1]:%d" % self.filter.port)
        master_cf = readme_block("without filtering it again):",
                                 ("127.0.0.1:10026", "127.0.0.1:%d" % self.back_port))
        return main_cf, "127.0.0.1:%d inet n - n - - smtpd\n" % self.in_port + master_cf


@unittest.skipUnless(POSTFIX and os.geteuid() == 0, "needs Postfix and root to start it")
class PostfixFilterTest(PostfixTestCase):
    """`vyr-smtpsvc serve` as the after-queue content filter."""

    def start_filter(self):
        return self.start_content_filter()

    def stop_filter(self):
        self.filter.kill()

    def test_through_postfix_with_the_example_rules(self):
        self.check_the_example_mail_flow()

    def test_smtputf8_mail_gets_the_disclaimer(self):
        # Postfix's default smtputf8_enable = yes: a UTF-8 address and a UTF-8 subject.
        content = example_message("01-plain-text.eml").replace(b"Subject: Ihr Angebot",
                                                                "Subject: Grüße zum Angebot".encode("utf-8"))
        with smtplib.SMTP("127.0.0.1", self.in_port, timeout=TIME_LIMIT, source_address=(INTERNAL_CLIENT, 0)) as client:
            refused = client.sendmail("max.muster@firma.local", ["jürgen.groß@example.com"], content,
                                      mail_options=["SMTPUTF8", "BODY=8BITMIME"])
            self.assertEqual(refused, {})
        [delivered] = self.delivered(1)
        self.assertIn("Subject: Grüße zum Angebot".encode("utf-8"), delivered)
        self.assertIn("jürgen.groß@example.com".encode("utf-8"), delivered)
        body = delivered.replace(b"\r\n", b"\n").split(b"\n\n", 1)[1]
        self.assertIn("Diese E-Mail enthält", quopri.decodestring(body).decode("utf-8"))
        self.assertNotIn("status=bounced", self.maillog())
        # The second smtpd took the real client's attributes (XFORWARD), and the next hop has room.
        self.assertRegex(self.maillog(), r"disconnect from .* xforward=[1-9]")
        self.assertNotIn("warning", self.filter.stop()[1])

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



class OpenDkim:
    """An OpenDKIM milter on a loopback port, with a configuration and folder of its own: the
    README's lines for it, and public keys from a file in place of DNS."""

    def __init__(self, folder, readme_lines, dns_data):
        os.makedirs(folder, exist_ok=True)
        self.port = free_port()
        configuration = os.path.join(folder, "opendkim.conf")
        with open(configuration, "w") as conf:
            conf.write(readme_lines.replace("inet:8891@", "inet:%d@" % self.port).replace("inet:8892@", "inet:%d@" % self.port))
            # The test's keys lie below /tmp, which others may write; the README's lie in /etc/dkimkeys.
            conf.write("PidFile %s/opendkim.pid\nSyslog no\nRequireSafeKeys false\nTestDNSData file:%s\n"
                       % (folder, dns_data))
        self.process = subprocess.Popen([OPENDKIM, "-f", "-x", configuration], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True)
        deadline = time.monotonic() + TIME_LIMIT
        while not self.listening():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("opendkim did not start: " + self.stop())
            time.sleep(0.1)

    def listening(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=TIME_LIMIT):
                return True
        except OSError:
            return False

    def stop(self):
        """What it said."""
        if self.process.returncode is not None:
            return ""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            return self.process.communicate(timeout=TIME_LIMIT)[0]
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.communicate()[0]


class DkimKeys:
    """A key pair for each of the signing domains, and the public keys as DNS would give them."""

    def __init__(self, folder, selectors):
        os.makedirs(folder)
        self.folder = folder
        self.dns_data = os.path.join(folder, "dns")
        with open(self.dns_data, "w") as dns:
            for domain, selector in selectors.items():
                subprocess.run([OPENDKIM_GENKEY, "-D", folder, "-d", domain, "-s", selector], check=True,
                               timeout=TIME_LIMIT)
                public = subprocess.run(["openssl", "rsa", "-in", self.private(selector), "-pubout", "-outform",
                                         "DER"], check=True, capture_output=True, timeout=TIME_LIMIT).stdout
                dns.write("%s._domainkey.%s v=DKIM1;k=rsa;p=%s\n" % (selector, domain,
                                                                    base64.b64encode(public).decode()))

    def private(self, selector):
        return os.path.join(self.folder, selector + ".private")

    def sign(self, message, domain, selector):
        """The message with a signature of the domain, as the sender's own server would make it."""
        return subprocess.run([OPENDKIM_TESTMSG, "-C", "-d", domain, "-s", selector, "-k", self.private(selector)],
                              input=message, check=True, capture_output=True, timeout=TIME_LIMIT).stdout

    def verify(self, message):
        """Each signature's result and domain, as the receiving side finds them."""
        configuration = os.path.join(self.folder, "verify.conf")
        with open(configuration, "w") as conf:
            conf.write("Mode v\nSyslog no\nTestDNSData file:%s\n" % self.dns_data)
        path = os.path.join(self.folder, "delivered.eml")
        with open(path, "wb") as file:
            file.write(message)
        done = subprocess.run([OPENDKIM, "-vv", "-x", configuration, "-t", path], capture_output=True, text=True,
                              timeout=TIME_LIMIT)
        return re.findall(r"dkim=(\w+) .*?header\.d=([\w.-]+)", done.stdout + done.stderr)


@unittest.skipUnless(POSTFIX and OPENDKIM and OPENDKIM_TESTMSG and OPENDKIM_GENKEY and os.geteuid() == 0,
                     "needs Postfix, OpenDKIM with its tools, and root to start them")
class PostfixDkimTest(PostfixTestCase):
    """`serve` with the README's DKIM set-up: OpenDKIM verifies what comes in and signs what
    leaves the filter. Outside mail does not go through the filter."""

    def start_filter(self):
        self.keys = DkimKeys(os.path.join(self.base, "dkim-%d" % self.in_port),
                             {"firma.local": "mail", "example.org": "ext"})
        self.milters = []
        verifier = readme_block("`Mode v`:")
        signer = readme_block("which is the filter):",
                              ("/etc/dkimkeys/mail.private", self.keys.private("mail")))
        for name, lines in (("verifier", verifier), ("signer", signer)):
            milter = OpenDkim(os.path.join(self.keys.folder, name), lines, self.keys.dns_data)
            # Stopped also when the set-up fails after this, which skips tearDown.
            self.addCleanup(milter.stop)
            self.milters.append(milter)
        main_cf, master_cf = self.start_content_filter()
        main_cf += readme_block("the verifier on every smtpd:", ("8891", str(self.milters[0].port)))
        main_cf += "virtual_alias_maps = inline:{ weiter@firma.local=kunde@example.com }\n"
        overrides = readme_block("Postfix says nothing about it):", ("8892", str(self.milters[1].port)))
        old_line = next(line for line in master_cf.splitlines() if "receive_override_options" in line)
        indent = old_line[:len(old_line) - len(old_line.lstrip())]
        master_cf = master_cf.replace(old_line + "\n", "".join(indent + line + "\n" for line in overrides.splitlines()))
        return main_cf, master_cf

    def stop_filter(self):
        self.filter.kill()
        for milter in self.milters:
            milter.stop()

    def test_own_mail_is_signed_after_the_filter_and_outside_mail_keeps_its_signature(self):
        own = example_message("01-plain-text.eml")
        forwarded = self.keys.sign(
            b"From: Partner <partner@example.org>\r\nTo: weiter@firma.local\r\nSubject: Weitergeleitet\r\n"
            b"Date: Mon, 14 Dec 2026 10:00:00 +0100\r\nMessage-ID: <forwarded@example.org>\r\n\r\n"
            b"Bitte weiterleiten.\r\n", "example.org", "ext")
        forged = (b"From: Chef <ceo@firma.local>\r\nTo: kunde@example.com\r\nSubject: Gefaelscht\r\n"
                  b"Date: Mon, 14 Dec 2026 11:00:00 +0100\r\nMessage-ID: <forged@example.net>\r\n\r\n"
                  b"Bitte sofort zahlen.\r\n")
        self.send("max.muster@firma.local", "kunde@example.com", own)
        self.send("partner@example.org", "weiter@firma.local", forwarded, client_address=OUTSIDE_CLIENT)
        self.send("ceo@firma.local", "kunde@example.com", forged, client_address=OUTSIDE_CLIENT)
        by_subject = {}
        for text in self.delivered(3):
            text = text if text.startswith(b"From ") else b"From " + text
            message = text.split(b"\n", 1)[1].rstrip(b"\n") + b"\n"  # without mbox's separator line
            subject = re.search(rb"^Subject: (.*)$", message, re.M).group(1)
            by_subject[subject] = message

        def body(message):
            return message.replace(b"\r\n", b"\n").split(b"\n\n", 1)[1].rstrip()

        signed = by_subject[b"Ihr Angebot"]
        self.assertIn("Diese E-Mail enthält", quopri.decodestring(body(signed)).decode("utf-8"))
        self.assertEqual(self.keys.verify(signed), [("pass", "firma.local")], signed.decode("utf-8", "replace"))
        outside = by_subject[b"Weitergeleitet"]
        self.assertEqual(body(outside), body(forwarded))
        self.assertEqual(self.keys.verify(outside), [("pass", "example.org")], outside.decode())
        self.assertRegex(outside.decode(), r"Authentication-Results: [^;]+;\s+dkim=pass")  # checked before
        not_ours = by_subject[b"Gefaelscht"]
        self.assertEqual(body(not_ours), body(forged))
        self.assertEqual(self.keys.verify(not_ours), [], not_ours.decode())
        self.assertNotIn(b"DKIM-Signature:", not_ours)


@unittest.skipUnless(POSTFIX and UNSHARE and os.geteuid() == 0, "needs Postfix, unshare and root to start it")
class PostfixPipeFilterTest(PostfixTestCase):
    """`vyr-smtpsvc submit` as the pipe filter, through the README's script, which gives the
    message back to Postfix's sendmail. sendmail's postdrop, run by the filter's account, takes
    only the default configuration folder, so Postfix runs in a mount namespace of its own where
    the test's folder is /etc/postfix, as on a machine of its own."""

    FILTER_USER = "nobody"

    def start_filter(self):
        # The script calls the service through a link, which a test may point elsewhere.
        self.service_link = os.path.join(self.base, "vyr-smtpsvc")
        self.point_service_link_to(SERVICE)
        script = os.path.join(self.base, "vyr-pipe-filter")
        with open(script, "w") as script_file:
            script_file.write(readme_block("`/usr/local/bin/vyr-pipe-filter`:",
                                           ("/opt/vyrdisclaimer/platform-bin/vyr-smtpsvc", self.service_link)))
        os.chmod(script, 0o755)
        # The filter's account owns what it writes (the log) and reads the rest.
        account = pwd.getpwnam(self.FILTER_USER)
        for tree in (self.machine.root, self.machine.product):
            for folder, _, files in os.walk(tree):
                for path in [folder] + [os.path.join(folder, name) for name in files]:
                    os.chown(path, account.pw_uid, account.pw_gid)
        shutil.copytree("/etc/postfix", os.path.join(self.base, "etc"), dirs_exist_ok=True)
        master_cf = readme_block("the transport that runs the script:",
                                 ("user=vyrfilter", "user=" + self.FILTER_USER),
                                 ("/usr/local/bin/vyr-pipe-filter", script))
        main_cf = PIPE_FILTER_MAIN_CF.format(root=self.machine.root, product=self.machine.product)
        return (main_cf + self.own_mail_to("vyrdisclaimer-pipe:dummy"),
                "127.0.0.1:%d inet n - n - - smtpd\n" % self.in_port + master_cf)

    def start_postfix(self, check):
        etc = os.path.join(self.base, "etc")
        done = subprocess.run([UNSHARE, "--mount", "--propagation", "private", "sh", "-c",
                               'mount --bind "$1" /etc/postfix && exec "$2" start', "sh", etc, POSTFIX],
                              capture_output=True, text=True, timeout=TIME_LIMIT)
        if check:
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr + self.maillog())
        return done.returncode

    def point_service_link_to(self, program):
        if os.path.lexists(self.service_link):
            os.unlink(self.service_link)
        os.symlink(program, self.service_link)

    def test_through_postfix_with_the_example_rules(self):
        self.check_the_example_mail_flow()
        self.assertNotIn("status=deferred", self.maillog())

    def test_a_filter_that_dies_leaves_the_message_in_the_queue(self):
        crashing = os.path.join(self.base, "crashing-service")
        with open(crashing, "w") as program:
            program.write("#!/bin/sh\nkill -SEGV $$\n")
        os.chmod(crashing, 0o755)
        self.point_service_link_to(crashing)
        self.send("max.muster@firma.local", "kunde@example.com", example_message("01-plain-text.eml"))
        deadline = time.monotonic() + DELIVERY_LIMIT
        while "status=deferred" not in self.maillog():
            self.assertNotIn("status=bounced", self.maillog())
            self.assertLess(time.monotonic(), deadline, self.maillog())
            time.sleep(0.2)
        self.point_service_link_to(SERVICE)
        self.assertIn(b"Subject: Ihr Angebot", self.delivered(1, flush=True)[0])
        self.assertNotIn("status=bounced", self.maillog())


if __name__ == "__main__":
    unittest.main()
