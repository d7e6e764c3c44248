# What the Thunderbird suites share: a fresh profile made from prefs, the
# add-on with the suite's driver script, the host manifests, an SMTP sink,
# the stand-in service, and a Thunderbird run in its own process group that
# ends cleanly or is killed at the guard.
import email
import email.policy
import json
import os
import queue
import re
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
import urllib.request
import zipfile
import zlib

from aiosmtpd.controller import Controller

ADDON_ID = "velkor-mail@velkor.de"
HOST_NAME = "de.velkor.mail"
DRIVER_NAME = "de.velkor.mail.testdriver"
HERE = os.path.dirname(os.path.abspath(__file__))
# How long anything may take before the suite gives up on it: a guard
# against a hang, never a wait for something to happen.
GUARD = 60


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Sink:
    """An SMTP server on a free port that keeps every mail, or refuses it,
    or holds its DATA until released."""

    def __init__(self):
        self.mails = queue.Queue()
        self.refuse = False
        self.hold = None  # a threading.Event the DATA command waits for
        self.in_data = threading.Event()
        self.refused = threading.Event()
        self.port = free_port()
        self.controller = Controller(self, hostname="127.0.0.1", port=self.port)
        self.controller.start()

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if self.refuse:
            self.refused.set()
            return "550 5.7.1 Empfang abgelehnt"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.in_data.set()
        if self.hold is not None:
            import asyncio

            await asyncio.get_running_loop().run_in_executor(None, self.hold.wait, GUARD)
        self.mails.put({"from": envelope.mail_from, "to": list(envelope.rcpt_tos), "data": envelope.content})
        return "250 OK"

    def next_mail(self):
        try:
            mail = self.mails.get(timeout=GUARD)
        except queue.Empty:
            raise Failure("Die Mail kam nicht beim SMTP-Server an.")
        mail["message"] = email.message_from_bytes(mail["data"], policy=email.policy.default)
        return mail

    def stop(self):
        self.controller.stop()


class Standin:
    """velkor-standin on a port the system gives it; stopped and started
    again on the same port for a service that is down for a while (the
    seed's accounts keep their tokens, so a session outlives it)."""

    def __init__(self, program, seed):
        self.program, self.seed = program, seed
        self.port = 0
        self.start()
        self.url = f"http://127.0.0.1:{self.port}"

    def start(self):
        self.process = subprocess.Popen([self.program, "--port", str(self.port), "--seed", self.seed],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
        if not found:
            raise Failure("velkor-standin startete nicht: " + line)
        self.port = int(found.group(1))

    def running(self):
        return self.process.poll() is None

    def get(self, path):
        with urllib.request.urlopen(f"http://127.0.0.1:{self.port}/_standin/{path}", timeout=10) as answer:
            return json.load(answer)

    def fault(self, **fault):
        urllib.request.urlopen(urllib.request.Request(
            f"http://127.0.0.1:{self.port}/_standin/faults", data=json.dumps(fault).encode(),
            headers={"Content-Type": "application/json"}, method="POST"), timeout=10).read()

    def reset(self):
        urllib.request.urlopen(urllib.request.Request(
            f"http://127.0.0.1:{self.port}/_standin/reset", data=b"{}", method="POST"), timeout=10).read()

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def addon_xpi(addon_dir, path, driver=True):
    """The add-on as shipped, or with the suite's driver script added to its
    background page (and the permission to send without a person)."""
    with open(os.path.join(addon_dir, "manifest.json")) as f:
        manifest = json.load(f)
    if driver:
        manifest["background"]["scripts"].append("driver.js")
        manifest["permissions"].append("compose.send")
    with zipfile.ZipFile(path, "w") as xpi:
        for name in sorted(os.listdir(addon_dir)):
            if name != "manifest.json":
                xpi.write(os.path.join(addon_dir, name), name)
        xpi.writestr("manifest.json", json.dumps(manifest, indent=2))
        if driver:
            xpi.write(os.path.join(HERE, "driver.js"), "driver.js")


def prefs(smtp_port, fcc, sender_email, sender_name, dark=False):
    values = {
        "mail.shell.checkDefaultClient": False,
        "mailnews.start_page.enabled": False,
        "mail.rights.version": 1,
        "mail.inappnotifications.enabled": False,
        "toolkit.telemetry.enabled": False,
        "datareporting.healthreport.uploadEnabled": False,
        "datareporting.policy.dataSubmissionEnabled": False,
        "app.update.auto": False,
        "extensions.update.enabled": False,
        "offline.autoDetect": False,
        "extensions.autoDisableScopes": 0,
        "devtools.console.stdout.content": True,
        "mail.accountmanager.accounts": "account1,account2",
        "mail.accountmanager.defaultaccount": "account1",
        "mail.accountmanager.localfoldersserver": "server2",
        "mail.account.account1.identities": "id1",
        "mail.account.account1.server": "server1",
        "mail.account.account2.server": "server2",
        "mail.server.server1.type": "pop3",
        "mail.server.server1.hostname": "127.0.0.1",
        "mail.server.server1.port": 1,
        "mail.server.server1.userName": "anna",
        "mail.server.server1.name": "Anna",
        "mail.server.server1.login_at_startup": False,
        "mail.server.server1.check_new_mail": False,
        "mail.server.server1.download_on_biff": False,
        "mail.server.server2.type": "none",
        "mail.server.server2.hostname": "Local Folders",
        "mail.server.server2.userName": "nobody",
        "mail.server.server2.name": "Lokale Ordner",
        "mail.identity.id1.useremail": sender_email,
        "mail.identity.id1.fullName": sender_name,
        "mail.identity.id1.smtpServer": "smtp1",
        "mail.identity.id1.compose_html": False,
        "mail.identity.id1.fcc": fcc,
        "mail.smtpservers": "smtp1",
        "mail.smtp.defaultserver": "smtp1",
        "mail.smtpserver.smtp1.hostname": "127.0.0.1",
        "mail.smtpserver.smtp1.port": smtp_port,
        "mail.smtpserver.smtp1.authMethod": 1,
        "mail.smtpserver.smtp1.try_ssl": 0,
        "mail.smtpserver.smtp1.username": "",
    }
    if dark:
        # The desktop's dark scheme, which Thunderbird and its add-ons' pages follow.
        values.update({"ui.systemUsesDarkTheme": 1, "layout.css.prefers-color-scheme.content-override": 0})
    return "".join(f"user_pref({json.dumps(k)}, {json.dumps(v)});\n" for k, v in values.items())


def xwd_pixels(raw, box=None):
    """Width, height and RGB rows of a 24-bit TrueColor XWD dump (what xwd
    writes of an Xvfb screen), cut to `box`."""
    fields = struct.unpack(">25I", raw[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line, colors = fields[7], fields[11], fields[12], fields[19]
    if bits_per_pixel not in (24, 32):
        raise Failure(f"xwd: {bits_per_pixel} Bit je Pixel werden nicht gelesen.")
    step = bits_per_pixel // 8
    pixels = raw[header_size + 12 * colors:]
    x0, y0, w, h = box or (0, 0, width, height)
    x0, y0 = max(0, x0), max(0, y0)
    w, h = min(w, width - x0), min(h, height - y0)
    rows = []
    for y in range(y0, y0 + h):
        line = pixels[y * bytes_per_line + step * x0: y * bytes_per_line + step * (x0 + w)]
        if byte_order == 0:  # least significant byte first: B, G, R (, unused)
            rows.append(b"".join(line[i + 2:i - 1 if i else None:-1] for i in range(0, len(line), step)))
        else:
            rows.append(b"".join(line[i + step - 3:i + step] for i in range(0, len(line), step)))
    return w, h, rows


def write_png(path, width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = zlib.compress(b"".join(b"\0" + row for row in rows), 9)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", data) + chunk(b"IEND", b""))


class Xvfb:
    """An X server of the suite's own, on a free display, for the cases that
    press keys and take pictures."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                        pass_fds=(write,), stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write)
        with os.fdopen(read) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            raise Failure("Xvfb startete nicht.")
        self.display = ":" + number

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env={**os.environ, "DISPLAY": self.display},
                                capture_output=True, text=True, timeout=GUARD)
        if result.returncode != 0:
            raise Failure(f"xdotool {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout.split()

    def window(self, name):
        """The first window whose title matches `name`, once it is shown.
        xdotool's search walks the whole window tree and gives up with
        BadWindow when a window of it closes during the walk (Thunderbird
        opens and closes windows of its own meanwhile); the search is then
        begun again, within the guard."""
        deadline = time.monotonic() + GUARD
        while True:
            try:
                return self.xdotool("search", "--sync", "--onlyvisible", "--name", name)[0]
            except Failure as failure:
                if "BadWindow" not in str(failure) or time.monotonic() > deadline:
                    raise

    def focus(self, window):
        """Raises and focuses `window` (there is no window manager)."""
        self.xdotool("windowraise", window)
        self.xdotool("windowfocus", "--sync", window)

    def press(self, window, keys):
        """Focuses `window` and presses `keys` there, as a person at the
        keyboard would."""
        self.focus(window)
        self.xdotool("key", "--clearmodifiers", keys)

    def screenshot(self, path, box=None):
        """The screen as a PNG at `path`, or the part `box` (x, y, width,
        height) of it."""
        raw = subprocess.run(["xwd", "-silent", "-root", "-display", self.display],
                             capture_output=True, timeout=GUARD, check=True).stdout
        write_png(path, *xwd_pixels(raw, box))

    def stop(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


class Thunderbird:
    """One Thunderbird with a fresh profile, the add-on and its host."""

    def __init__(self, work, addon_dir, host, smtp_port, service, fcc=True,
                 sender=("anna.berg@velkor-demo.de", "Anna Berg"), extra_env=None, headless=True, display=None,
                 dark=False):
        """`service` is (mailhost, URL): the service's address, set in the
        user's settings as a user sets it, which the host Thunderbird starts
        reads."""
        self.work = work
        self.host = host
        self.dark = dark
        home = os.path.join(work, "home")
        self.profile = os.path.join(work, "profile")
        self.state = os.path.join(work, "state")
        os.makedirs(os.path.join(self.profile, "extensions"))
        # Thunderbird writes the outgoing mail to its temporary folder and the
        # SMTP client reads it from there: each case has a folder of its own,
        # so that no other Thunderbird on the machine shares it.
        os.makedirs(os.path.join(work, "tmp"))
        os.makedirs(os.path.join(home, ".mozilla", "native-messaging-hosts"))
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            f.write(prefs(smtp_port, fcc, *sender, dark=dark))
        addon_xpi(addon_dir, os.path.join(self.profile, "extensions", ADDON_ID + ".xpi"))
        manifests = os.path.join(home, ".mozilla", "native-messaging-hosts")
        for name, path, description in ((HOST_NAME, host, "Velkor Mail"),
                                        (DRIVER_NAME, os.path.join(HERE, "driver-host"), "Testtreiber")):
            with open(os.path.join(manifests, name + ".json"), "w") as f:
                json.dump({"name": name, "description": description, "path": path, "type": "stdio",
                           "allowed_extensions": [ADDON_ID]}, f)

        self.socket_path = os.path.join(work, "driver.sock")
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.socket_path)
        self.listener.listen(1)
        self.events = queue.Queue()
        self.seen = []
        self.models = {}
        self.next_ref = 1

        env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "XDG_", "DISPLAY", "WAYLAND"))}
        env.update(HOME=home, XDG_STATE_HOME=self.state, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_DATA_HOME=os.path.join(home, ".local/share"),
                   VELKOR_TB_DRIVER_SOCKET=self.socket_path, MOZ_CRASHREPORTER_DISABLE="1", LANG="de_DE.UTF-8",
                   TMPDIR=os.path.join(work, "tmp"))
        if display:
            env["DISPLAY"] = display
        env.update(extra_env or {})
        mailhost, url = service
        setting = subprocess.run([mailhost, "config", "service-host", url], env=env, capture_output=True, text=True,
                                 timeout=GUARD, stdin=subprocess.DEVNULL)
        if setting.returncode != 0:
            raise Failure("mailhost config service-host: " + setting.stdout + setting.stderr)
        self.log = open(os.path.join(work, "thunderbird.log"), "w")
        command = ["thunderbird", "--no-remote", "-profile", self.profile]
        if headless:
            command.insert(1, "--headless")
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.listener.settimeout(GUARD)
        try:
            self.link, _ = self.listener.accept()
        except socket.timeout:
            self.kill()
            raise Failure("Der Testtreiber im Add-on meldete sich nicht.\n" + self.log_text())
        self.sender = self.link.makefile("w")
        threading.Thread(target=self._read, daemon=True).start()
        self.wait(lambda e: e["event"] == "ready", "der Testtreiber bereit")

    def _read(self):
        for line in self.link.makefile("r"):
            self.events.put(json.loads(line))
        self.events.put({"event": "gone"})

    def log_text(self):
        self.log.flush()
        with open(os.path.join(self.work, "thunderbird.log"), errors="replace") as f:
            return f.read()[-4000:]

    def wait(self, predicate, what):
        """The next event that satisfies `predicate`; the models the host
        pushes are kept per tab on the way."""
        deadline = time.monotonic() + GUARD
        while True:
            try:
                event = self.events.get(timeout=max(0.1, deadline - time.monotonic()))
            except queue.Empty:
                raise Failure(f"Gewartet auf {what}, vergebens.\n" + self.log_text())
            self.seen.append(event)
            if event["event"] == "viewer" and event["message"].get("type") == "panel":
                self.models[event["tab"]] = event["message"]["model"]
            if event["event"] == "done" and event["step"] == "panel":
                self.models[event["tab"]] = event["model"]
            if predicate(event):
                return event
            if event["event"] == "gone":
                raise Failure(f"Thunderbird endete, bevor {what}.\n" + self.log_text())

    def seen_or_wait(self, predicate, what):
        """The first event so far that satisfies `predicate`, or the next."""
        for event in self.seen:
            if predicate(event):
                return event
        return self.wait(predicate, what)

    def start_step(self, step, **arguments):
        ref = self.next_ref
        self.next_ref += 1
        self.sender.write(json.dumps({"do": step, "ref": ref, **arguments}) + "\n")
        self.sender.flush()
        return ref

    def finish_step(self, ref):
        # Steps run side by side may end in any order: the other's end may be seen already.
        event = self.seen_or_wait(lambda e: e.get("ref") == ref and e["event"] in ("done", "failed"), f"Schritt {ref}")
        if event["event"] == "failed":
            raise Failure(f"Schritt {event['step']} schlug fehl: {event['error']}")
        return event

    def step(self, step, **arguments):
        return self.finish_step(self.start_step(step, **arguments))

    def model_until(self, tab, predicate, what):
        """The panel's model of `tab` once it satisfies `predicate`."""
        if tab in self.models and predicate(self.models[tab]):
            return self.models[tab]
        self.wait(lambda e: e["event"] == "viewer" and e["tab"] == tab and e["message"].get("type") == "panel"
                  and predicate(e["message"]["model"]), what)
        return self.models[tab]

    def host_pids(self):
        """The velkor-thunderbird processes of this Thunderbird."""
        pids = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.readlink(f"/proc/{entry}/exe") == os.path.realpath(self.host) and \
                        os.getpgid(int(entry)) == self.process.pid:
                    pids.append(int(entry))
            except OSError:
                pass
        return pids

    def _ended(self, timeout):
        """Whether Thunderbird ended within `timeout`, leaving it unreaped:
        while it is a zombie its process group's number cannot be given to
        another process (this machine's process ids wrap quickly)."""
        ended = threading.Event()

        def watch():
            try:
                os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOWAIT)
                ended.set()
            except ChildProcessError:  # reaped after the guard's kill
                pass

        threading.Thread(target=watch, daemon=True).start()
        return ended.wait(timeout)

    def quit(self):
        """Closes every window from the add-on and waits for Thunderbird to
        end; killed at the guard, which fails the case."""
        self.start_step("quit")
        ended = self._ended(GUARD)
        self.kill()
        if not ended:
            raise Failure("Thunderbird endete nicht nach dem Schließen aller Fenster.\n" + self.log_text())
        if self.process.returncode != 0:
            raise Failure(f"Thunderbird endete mit Status {self.process.returncode}.\n" + self.log_text())

    def kill(self):
        """Ends what is left of Thunderbird's process group, then reaps it;
        once reaped, its number may belong to another process's group."""
        if self.process.returncode is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        self.listener.close()
