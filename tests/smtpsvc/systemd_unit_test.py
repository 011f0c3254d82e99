"""The systemd units of examples/systemd, installed as the README's install steps say on a machine of
the test's own: each unit's command line runs as the unit would run it (its account, its
environment, its ExecStart; through systemd-run where systemd runs the machine, else directly), does
its work, and ends cleanly on the unit's stop signal. `systemd-analyze verify` checks each unit."""

import grp
import os
import pwd
import shlex
import shutil
import signal
import smtplib
import socket
import subprocess
import tempfile
import time
import unittest

from smtp_test_support import EXAMPLES, SERVICE, TIME_LIMIT, NextHop, free_port

UNITS = os.path.join(EXAMPLES, "systemd")
README = os.path.join(EXAMPLES, "..", "README.md")
SYSTEMD_ANALYZE = shutil.which("systemd-analyze")
# systemd-run needs systemd as the machine's service manager, not only its programs.
SYSTEMD_RUN = shutil.which("systemd-run") if os.path.isdir("/run/systemd/system") else None
# The account of the units; without it on this machine, an account that every Debian machine has.
SERVICE_ACCOUNT = "vyrfilter"
STAND_IN_ACCOUNT = "nobody"
# The paths of the README's installation, which the units name.
INSTALLED_PROGRAM_FOLDER = "/opt/vyrdisclaimer/platform-bin"
INSTALLED_PRODUCT_FOLDER = "/opt/vyrdisclaimer/product"
INSTALLED_ROOT = "/var/lib/vyr-platform"
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"


def readme_block(after):
    """The indented block of the README that follows the line ending in after, unindented."""
    with open(README, encoding="utf-8") as readme:
        lines = readme.read().split("\n")
    start = next(number for number, line in enumerate(lines) if line.endswith(after)) + 2
    block = []
    for line in lines[start:]:
        if line and not line.startswith("    "):
            break
        block.append(line[4:])
    return "\n".join(block).strip() + "\n"


class Unit:
    """A unit file's [Service] settings, each key with every value it is given, in order."""

    def __init__(self, text):
        self.text = text
        self.settings = {}
        section = None
        for line in text.splitlines():
            line = line.strip()
            if not line or line.startswith(("#", ";")):
                continue
            if line.startswith("["):
                section = line.strip("[]")
            elif section == "Service":
                key, value = line.split("=", 1)
                self.settings.setdefault(key.strip(), []).append(value.strip())

    def value(self, key, default=None):
        return self.settings.get(key, [default])[-1]

    def environment(self):
        assignments = {}
        for value in self.settings.get("Environment", []):
            for assignment in shlex.split(value):
                name, text = assignment.split("=", 1)
                assignments[name] = text
        return assignments

    def stop_signal(self):
        name = self.value("KillSignal", "SIGTERM")
        return getattr(signal, name if name.startswith("SIG") else "SIG" + name)


class InstalledMachine:
    """The README's installation in a folder of the test's own: the program folder and the product
    folder side by side, the platform root, the example rules, and the service account's rights as
    the README's install steps give them."""

    def __init__(self, folder):
        self.base = tempfile.mkdtemp(prefix="vyr-unit-", dir=folder)
        os.chmod(self.base, 0o755)
        self.programs = os.path.join(self.base, "platform-bin")
        self.product = os.path.join(self.base, "product")
        self.root = os.path.join(self.base, "platform")
        shutil.copytree(os.path.dirname(SERVICE), self.programs)
        self.service = os.path.join(self.programs, os.path.basename(SERVICE))
        built_product = os.environ["VYR_PRODUCT_FOLDER"]
        os.makedirs(self.product)
        for name in ("VYRDisclaimerSMTPSink.so", "VYRDisclaimerProcessor.so", "VYRCdo.so",
                     "VYRDisclaimerPlatzhalter.html"):
            shutil.copy(os.path.join(built_product, name), self.product)
        shutil.copytree(os.path.join(built_product, "Directory"), os.path.join(self.product, "Directory"))
        shutil.copytree(os.path.join(EXAMPLES, "Templates"), os.path.join(self.product, "Templates"))
        subprocess.run([os.environ["VYR_MAKE_EXAMPLE_RULES"], os.path.join(self.product, "VYRDisclaimer.dat"),
                        self.product], check=True, timeout=TIME_LIMIT, stdout=subprocess.DEVNULL)
        # The service finds the product folder beside its own folder, as installed.
        self.env = {"PATH": SYSTEM_PATH, "VYR_PLATFORM_ROOT": self.root}
        for arguments in (["install", "--local-domain", "firma.local"], ["regsvr"]):
            done = subprocess.run([self.service, *arguments], env=self.env, capture_output=True, text=True,
                                  timeout=TIME_LIMIT)
            assert done.returncode == 0, done.stdout + done.stderr
        self.account = self.choose_account()

    @staticmethod
    def choose_account():
        if os.geteuid() != 0:
            return None
        try:
            return pwd.getpwnam(SERVICE_ACCOUNT)
        except KeyError:
            return pwd.getpwnam(STAND_IN_ACCOUNT)

    def give_the_service_account_its_rights(self):
        """Runs the README's lines that give the service account its rights, for this machine."""
        if self.account is None:
            return
        group = grp.getgrgid(self.account.pw_gid).gr_name
        script = self.installed(readme_block("(both mode 0640):"))
        script = script.replace(SERVICE_ACCOUNT + ":" + SERVICE_ACCOUNT, self.account.pw_name + ":" + group)
        script = script.replace("-g " + SERVICE_ACCOUNT, "-g " + group)
        script = script.replace("root:" + SERVICE_ACCOUNT, "root:" + group)
        script = script.replace(SERVICE_ACCOUNT, self.account.pw_name)
        done = subprocess.run(["sh", "-e", "-c", script], capture_output=True, text=True, timeout=TIME_LIMIT)
        assert done.returncode == 0, script + done.stderr

    def installed(self, text):
        """A text of the README or a unit with the installation's paths of this machine."""
        return (text.replace(INSTALLED_PROGRAM_FOLDER, self.programs)
                .replace(INSTALLED_PRODUCT_FOLDER, self.product)
                .replace(INSTALLED_ROOT, self.root))

    def log(self):
        path = os.path.join(self.product, "VYRDisclaimer.log")
        with open(path, encoding="utf-8", errors="replace") as log:
            return log.read()

    def remove(self):
        shutil.rmtree(self.base, ignore_errors=True)


class DirectRun:
    """The unit's command line started as systemd would start it: its account and groups, only the
    unit's environment, and its stop signal to stop it."""

    def __init__(self, unit, account):
        command = shlex.split(unit.value("ExecStart"))
        env = dict({"PATH": SYSTEM_PATH, "LANG": "C.UTF-8"}, **unit.environment())
        user = group = None
        if account is not None:
            user, group = account.pw_uid, account.pw_gid
        self.stop_signal = unit.stop_signal()
        self.process = subprocess.Popen(command, env=env, cwd="/", user=user, group=group,
                                        extra_groups=[] if account is not None else None,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True)

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """The exit code after the unit's stop signal, and what the service wrote."""
        if self.running():
            self.process.send_signal(self.stop_signal)
        output, errors = self.process.communicate(timeout=TIME_LIMIT)
        return self.process.returncode, output + errors

    def kill(self):
        if self.running():
            self.process.kill()
        self.process.communicate(timeout=TIME_LIMIT)


class SystemdRun:
    """The unit's [Service] settings as a transient unit of the machine's systemd."""

    PASSED_ON = ("Type", "User", "Group", "Environment", "Restart", "RestartSec", "RestartPreventExitStatus",
                 "KillSignal", "TimeoutStopSec", "SyslogIdentifier", "NoNewPrivileges", "ProtectSystem",
                 "ProtectHome", "PrivateTmp", "PrivateDevices", "ProtectKernelTunables", "ProtectKernelModules",
                 "ProtectControlGroups", "ReadWritePaths", "UMask")

    def __init__(self, unit, account):
        self.name = "vyr-unit-test-%d-%d.service" % (os.getpid(), time.monotonic_ns())
        properties = []
        for key in self.PASSED_ON:
            for value in unit.settings.get(key, []):
                if key in ("User", "Group") and account is not None:
                    value = account.pw_name if key == "User" else grp.getgrgid(account.pw_gid).gr_name
                properties += ["--property", "%s=%s" % (key, value)]
        subprocess.run([SYSTEMD_RUN, "--unit", self.name, "--collect", *properties, "--",
                        *shlex.split(unit.value("ExecStart"))], check=True, capture_output=True, timeout=TIME_LIMIT)

    def show(self, *names):
        done = subprocess.run(["systemctl", "show", self.name, *("--property=" + name for name in names)],
                              capture_output=True, text=True, timeout=TIME_LIMIT)
        return dict(line.split("=", 1) for line in done.stdout.splitlines() if "=" in line)

    def running(self):
        return self.show("ActiveState")["ActiveState"] in ("active", "activating")

    def stop(self):
        # The transient unit is gone once stopped (--collect): its result is read while stopping.
        subprocess.run(["systemctl", "stop", "--no-block", self.name], check=True, timeout=TIME_LIMIT)
        deadline = time.monotonic() + TIME_LIMIT
        state = {}
        while time.monotonic() < deadline:
            state = self.show("ActiveState", "ExecMainStatus", "Result")
            if state.get("ActiveState") in ("inactive", "failed", ""):
                break
            time.sleep(0.2)
        journal = subprocess.run(["journalctl", "--unit", self.name, "--no-pager", "--output", "cat"],
                                 capture_output=True, text=True, timeout=TIME_LIMIT).stdout
        status = int(state.get("ExecMainStatus") or 0) if state.get("Result", "success") == "success" else -1
        return status, journal

    def kill(self):
        subprocess.run(["systemctl", "kill", "--signal", "SIGKILL", self.name], timeout=TIME_LIMIT)
        subprocess.run(["systemctl", "stop", self.name], timeout=TIME_LIMIT)


def wait_until(condition, what, process):
    deadline = time.monotonic() + TIME_LIMIT
    while not condition():
        if not process.running():
            raise AssertionError("the service ended before " + what + ": " + repr(process.stop()))
        if time.monotonic() > deadline:
            raise AssertionError("no " + what + " within %d s" % TIME_LIMIT)
        time.sleep(0.1)


def accepts_connections(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=TIME_LIMIT):
            return True
    except OSError:
        return False


class SystemdUnitTest(unittest.TestCase):

    def setUp(self):
        # Under systemd outside /tmp, which the unit's private /tmp would hide.
        self.runner = SystemdRun if SYSTEMD_RUN and os.geteuid() == 0 else DirectRun
        self.machine = InstalledMachine(os.environ.get("VYR_UNIT_TEST_FOLDER") if self.runner is SystemdRun else None)
        self.machine.give_the_service_account_its_rights()

    def tearDown(self):
        self.machine.remove()

    def unit(self, name, *replacements):
        with open(os.path.join(UNITS, name), encoding="utf-8") as unit_file:
            text = self.machine.installed(unit_file.read())
        for old, new in replacements:
            self.assertIn(old, text)
            text = text.replace(old, new)
        return Unit(text)

    def start(self, unit):
        process = self.runner(unit, self.machine.account)
        self.addCleanup(lambda: process.kill() if process.running() else None)
        return process

    def check_a_clean_stop(self, process):
        status, output = process.stop()
        self.assertEqual(status, 0, output)
        self.assertNotIn("rror", output)

    def verify(self, unit):
        """systemd-analyze's own check of the unit file as installed on this machine."""
        if SYSTEMD_ANALYZE is None:
            return
        folder = tempfile.mkdtemp(prefix="vyr-unit-file-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = os.path.join(folder, "vyr-smtpsvc-test.service")
        with open(path, "w", encoding="utf-8") as unit_file:
            unit_file.write(unit.text)
        done = subprocess.run([SYSTEMD_ANALYZE, "verify", path], capture_output=True, text=True,
                              timeout=TIME_LIMIT)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))

    def test_the_content_filter_serves_as_its_unit_and_stops_on_its_signal(self):
        hop = NextHop()
        self.addCleanup(hop.close)
        port = free_port()
        unit = self.unit("vyr-smtpsvc-serve.service", ("127.0.0.1:10025", "127.0.0.1:%d" % port),
                         ("127.0.0.1:10026", "127.0.0.1:%d" % hop.port))
        self.verify(unit)
        process = self.start(unit)
        wait_until(lambda: accepts_connections(port), "listening port", process)
        # Internal mail: the event sink takes it and writes its log, and the engine leaves it as it
        # is. (The pickup test below runs the engine's whole road under the unit's account.)
        with open(os.path.join(EXAMPLES, "mail", "04-internal-only.eml"), "rb") as example:
            message = b"".join(line for line in example.read().splitlines(keepends=True)
                               if not line.lower().startswith((b"x-sender:", b"x-receiver:")))
        with smtplib.SMTP("127.0.0.1", port, timeout=TIME_LIMIT) as client:
            self.assertEqual(client.sendmail("max.muster@firma.local", ["erika.mustermann@firma.local"], message), {})
        self.check_a_clean_stop(process)
        [(_, _, content)] = hop.taken()
        self.assertEqual(content.replace(b"\r\n", b"\n"), message.replace(b"\r\n", b"\n"))
        self.assertIn("VYRDisclaimerSmtpSink.so loaded.", self.machine.log())

    def test_the_pickup_folder_is_served_as_its_unit_and_stops_on_its_signal(self):
        unit = self.unit("vyr-smtpsvc-pickup.service")
        self.verify(unit)
        pickup = os.path.join(self.machine.root, "mailroot", "Pickup")
        drop = os.path.join(self.machine.root, "mailroot", "Drop")
        process = self.start(unit)
        shutil.copy(os.path.join(EXAMPLES, "mail", "01-plain-text.eml"), pickup)

        def messages(folder):
            return [name for name in os.listdir(folder) if not name.startswith(".")]

        wait_until(lambda: messages(drop) and not messages(pickup), "message in Drop", process)
        self.check_a_clean_stop(process)
        [result] = messages(drop)
        with open(os.path.join(drop, result), "rb") as delivered:
            self.assertIn(b"Firma GmbH", delivered.read())
        self.assertIn("Ihr Angebot", self.machine.log())


if __name__ == "__main__":
    unittest.main()
