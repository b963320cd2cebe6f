#!/usr/bin/python3
"""What a blind user hears: Quorbel driven by keys under real Orca, in Swedish, on a display,
a D-Bus session and an accessibility bus of this test's own, and what Orca spoke read back
from the SPEECH OUTPUT lines of its debug log, step by step.

Usage: orca_speech_test.py QUORBEL [--show] [--keep]
Exits 0 when every step was heard as it must be, 1 when one was not, and 77 (skipped, saying
why) where Orca cannot run here.
"""
import locale
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

SKIP = 77

# Orca 43's "--replace" ends every process of the user named orca, machine-wide, and without
# it Orca refuses to start beside one: both ask `pgrep -u UID -x orca` through the shell. This
# pgrep, first on the PATH of our Orca only, lists only processes that carry this test's own
# token in their environment, so our Orca never sees, and never ends, anyone else's.
PGREP_SHIM = """#!/bin/sh
for pid in $(/usr/bin/pgrep "$@"); do
    if tr '\\0' '\\n' < /proc/$pid/environ 2>/dev/null | grep -qx 'QUORBEL_ORCA_TOKEN={token}'; then
        echo "$pid"
    fi
done
exit 0
"""

# SPEECH OUTPUT: 'text' and the voice it was spoken in, as a name or a dictionary.
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?: voice=\w+)?\s*(?:\{.*\})?\s*$")


GRADED = "Har läst in filen Quorbel_ratta.txt samt rättat klart"

# What the user does, by keys only, and what must be heard, from the start button's focus.
# The focus order: Starta uträkning, the thirteen sign selectors, Avsluta, the row count, the
# thirteen lock boxes, the percentage box, Rätta, Verifiera.
STEPS = [
    ("a sign selector is heard with its match on focus", ["Tab"],
     ["Tecken match 1 1 stegningsruta"]),
    ("moved to X it says X", ["Right"], ["=X"]),
    ("moved to 2 it says 2", ["Right"], ["=2"]),
    ("and back to X", ["Left"], ["=X"]),
    ("the next selector", ["Tab"], ["Tecken match 2 1 stegningsruta"]),
    ("the row count on focus", ["Tab"] * 13, ["Antal rader rullningslist 1"]),
    ("a new count is heard, then the coverage", ["Right"],
     ["=2", "Täckning: < 0,01 % 2 av 219648 rader"]),
    ("the largest count", ["End"], ["=10000", "Täckning: 4,55 % 10000 av 219648 rader"]),
    ("a lock changes the coverage", ["Tab", "space"],
     ["Lås match 1", "kryssad", "Täckning: 9,86 % 10000 av 101376 rader"]),
    ("a finished run is announced", ["shift+Tab"] * 16 + ["space"],
     ["Raderna skapade. Grundraden: X 1 1 1 1 1 1 1 1 1 1 1 1"]),
    ("the correct-row box speaks its prompt", ["shift+Tab", "shift+Tab", "space"],
     ["Ange rätt rad Exempel/ 111xxx2221111"]),
    ("the grading result is read whole", list("1111111111111") + ["Return"], [GRADED]),
    ("closing it returns to Rätta", ["space"], ["Rätta"]),
]
for grading in (2, 3, 4, 5):
    STEPS += [
        ("grading %d: the prompt" % grading, ["space"], ["Ange rätt rad"]),
        ("grading %d: the result" % grading, list("1X21X21X21X21") + ["Return"], [GRADED]),
        ("grading %d: closed" % grading, ["space"], ["Rätta"]),
    ]
STEPS += [
    ("an error is read whole", ["space"] + list("12X") + ["Return"],
     ["Ej rätt antal tecken, fel inmatning!"]),
    ("closed after the error", ["space"], ["Rätta"]),
    ("the duplicate check's answer is read", ["Tab", "space"],
     ["Du har inga dublett rader och detta är som det ska vara."]),
    ("closed after the check", ["space"], ["Verifiera"]),
    # Six locks leave 128 rows: a run of 10000 is cut short.
    ("five more locks", ["Tab"] * 18 + ["space", "Tab", "space", "Tab", "space", "Tab", "space",
                                        "Tab", "space"],
     ["Lås match 6", "Täckning: 100 % Bara 128 rader finns"]),
    ("a run cut short says so", ["Tab"] * 11 + ["space"],
     ["Vi klarar inte av att skapa fler nya rader"]),
    # How many of the 128 the run found before it gave up depends on its draws (the clock seeds
    # them): the coverage is heard with whatever it delivered.
    ("and then that it made its rows", ["space"],
     ["Raderna skapade. Grundraden: X 1 1 1 1 1 1 1 1 1 1 1 1", " av 128 rader"]),
    ("a seventh lock", ["shift+Tab"] * 10 + ["space"], ["Lås match 7", "Max sex låsta matcher"]),
    ("a refused run is read", ["Tab"] * 10 + ["space"],
     ["OBS! Du har fler än sex låsta matcher"]),
    ("closed after the refusal", ["space"], ["Starta uträkning"]),
]


def skip(reason):
    print("SKIPPED: " + reason, flush=True)
    sys.exit(SKIP)


def wait_for(condition, seconds, step=0.05):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def spoken(lines):
    """What Orca spoke, in order, from its debug lines."""
    return [match.group(1) for match in map(SPEECH.search, lines) if match]


class Log:
    """Orca's debug log. To a file Orca writes it in blocks of 8 kB, and one that is ended
    loses its last block; to a terminal it writes each line at once. So the log goes through
    a pseudo-terminal of our own, read here as it comes, and is copied to a file."""

    def __init__(self, path):
        self.master, self.slave = os.openpty()
        attributes = termios.tcgetattr(self.slave)
        attributes[1] &= ~termios.OPOST  # no CR added to each line
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(self.slave, termios.TCSANOW, attributes)
        self.terminal = os.ttyname(self.slave)
        self.lines = []
        self.lock = threading.Lock()
        self.file = open(path, "w", encoding="utf-8")
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        pending = b""
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            *complete, pending = pending.split(b"\n")
            with self.lock:
                for raw in complete:
                    line = raw.decode("utf-8", errors="replace")
                    self.lines.append(line)
                    self.file.write(line + "\n")
                self.file.flush()

    def count(self):
        with self.lock:
            return len(self.lines)

    def since(self, start):
        with self.lock:
            return list(self.lines[start:])

    def wait_for(self, text, seconds, start=0):
        return wait_for(lambda: any(text in line for line in self.since(start)), seconds)

    def close(self):
        os.close(self.slave)
        os.close(self.master)
        self.reader.join(2)
        self.file.close()


class Session:
    """The display, the buses, Orca and Quorbel, each started here and ended here by its pid."""

    def __init__(self, folder):
        self.folder = folder
        self.token = os.path.basename(folder)
        self.processes = []
        self.orca = None
        self.log = None
        self.env = None

    def start(self, args, **kw):
        process = subprocess.Popen(args, **kw)
        self.processes.append(process)
        return process

    @staticmethod
    def end(process, wait=10):
        if process.poll() is not None:
            return
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(wait)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()

    def end_orca(self):
        """Orca handles a signal only once its Python code runs, which in its main loop is on
        an event: a key press after the signal gives it one."""
        orca = self.orca
        if orca is None or orca.poll() is not None:
            return
        orca.send_signal(signal.SIGTERM)
        for _ in range(20):
            try:
                orca.wait(0.5)
                return
            except subprocess.TimeoutExpired:
                subprocess.run(["xdotool", "key", "shift"], env=self.env, check=False)
        orca.kill()
        orca.wait()

    def ours(self):
        """What our session bus started for us (the accessibility bus, its registry, whatever
        it activates): these carry this test's token from the bus's environment."""
        found = []
        marker = ("QUORBEL_ORCA_TOKEN=" + self.token).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as environ:
                    if marker in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        return found

    def close(self):
        self.end_orca()
        started = [process.pid for process in self.processes]
        for process in reversed(self.processes):
            if getattr(process, "is_bus", False):
                for pid in self.ours():
                    if pid not in started:
                        try:
                            os.kill(pid, signal.SIGTERM)
                        except ProcessLookupError:
                            pass
            self.end(process)
        if self.log is not None:
            self.log.close()


def start_display(session):
    read, write = os.pipe()
    xvfb = session.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                          "-nolisten", "tcp"], pass_fds=[write], env=session.env,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            break
        number += chunk
    os.close(read)
    if not number.strip():
        skip("Xvfb did not start (exit %s)" % xvfb.poll())
    return ":" + number.decode().strip()


def start_bus(session):
    path = os.path.join(session.folder, "bus")
    bus = session.start(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + path], env=session.env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bus.is_bus = True
    if not wait_for(lambda: os.path.exists(path), 10):
        skip("the D-Bus session bus did not start")
    return "unix:path=" + path


def start_orca(session):
    folder = session.folder
    shim = os.path.join(folder, "bin", "pgrep")
    with open(shim, "w") as out:
        out.write(PGREP_SHIM.format(token=session.token))
    os.chmod(shim, 0o755)
    session.log = Log(os.path.join(folder, "orca.log"))
    orca_env = dict(session.env, PATH=os.path.join(folder, "bin") + ":" + session.env["PATH"])
    with open(os.path.join(folder, "orca.out"), "w") as out:
        session.orca = session.start(["orca", "--replace", "-u", os.path.join(folder, "prefs"),
                                      "--debug-file=" + session.log.terminal], env=orca_env,
                                     stdout=out, stderr=subprocess.STDOUT)
    if not session.log.wait_for("DEFAULT: activating script", 30):
        with open(os.path.join(folder, "orca.out")) as out:
            skip("Orca did not start (exit %s): %s" % (session.orca.poll(), out.read().strip()))


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    options = sys.argv[2:]
    for tool in ("orca", "Xvfb", "dbus-daemon", "xdotool", "openbox", "xprop"):
        if shutil.which(tool) is None:
            skip("%s is not installed (scripts/setup installs it)" % tool)
    try:
        locale.setlocale(locale.LC_ALL, "sv_SE.UTF-8")
        locale.setlocale(locale.LC_ALL, "C")
    except locale.Error:
        skip("no Swedish locale (locales-all)")

    folder = tempfile.mkdtemp(prefix="quorbel-orca-")
    session = Session(folder)
    # Ended from outside (CTest's timeout, Ctrl+C), it still ends what it started.
    for ending in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(ending, lambda number, frame: sys.exit(128 + number))
    try:
        return run(session, program, "--show" in options)
    finally:
        session.close()
        if "--keep" in options:
            print("kept " + folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


def run(session, program, show):
    folder = session.folder
    for name in ("run", "home", "config", "data", "cache", "prefs", "work", "bin"):
        os.makedirs(os.path.join(folder, name), mode=0o700)
    session.env = {
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "HOME": os.path.join(folder, "home"),
        "XDG_RUNTIME_DIR": os.path.join(folder, "run"),
        "XDG_CONFIG_HOME": os.path.join(folder, "config"),
        "XDG_DATA_HOME": os.path.join(folder, "data"),
        "XDG_CACHE_HOME": os.path.join(folder, "cache"),
        "LANG": "sv_SE.UTF-8",
        # Orca turns the desktop's accessibility setting on: never in the user's own dconf.
        "GSETTINGS_BACKEND": "memory",
        "QUORBEL_ORCA_TOKEN": session.token,
    }
    session.env["DISPLAY"] = start_display(session)
    session.env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(session)
    # A window manager, as on every desktop: it activates a window as it opens, and the
    # main window again when a message box closes, and tells Orca of each activation.
    with open(os.path.join(folder, "openbox.out"), "w") as out:
        manager = session.start(["openbox", "--sm-disable"], env=session.env, stdout=out,
                                stderr=subprocess.STDOUT)
    # A window mapped before the manager runs is never managed, and never gets the focus.
    def managing():
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=session.env,
                               capture_output=True, text=True)
        return "window id" in found.stdout or manager.poll() is not None
    wait_for(managing, 10, step=0.1)
    if manager.poll() is not None:
        skip("openbox did not start (exit %s)" % manager.returncode)
    start_orca(session)
    log = session.log

    app_env = dict(session.env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    with open(os.path.join(folder, "quorbel.out"), "w") as out:
        window = session.start([program], cwd=os.path.join(folder, "work"), env=app_env,
                               stdout=out, stderr=subprocess.STDOUT)
    start = log.count()
    if not log.wait_for("Quorbel version", 20):
        print("Orca never heard of the window")
        return 1
    time.sleep(1)
    failures = []

    def step(name, keys, expected, pause=1.5):
        """Presses keys, then waits until Orca has spoken every text of expected, in that
        order, each inside one utterance, or pause seconds have passed since the last line."""
        # What Orca still says of the step before belongs to that one.
        quiet_since = [log.count(), time.monotonic()]

        def quiet():
            if log.count() != quiet_since[0]:
                quiet_since[:] = [log.count(), time.monotonic()]
            return time.monotonic() - quiet_since[1] > 0.4

        wait_for(quiet, 5)
        start = log.count()
        for key in keys:
            subprocess.run(["xdotool", "key", "--delay", "40", key], env=app_env, check=True,
                           timeout=20)

        def heard_all():
            # "=text" is a whole utterance, anything else a part of one.
            said = "|" + "|".join(spoken(log.since(start))) + "|"
            at = 0
            for want in expected:
                want = "|" + want[1:] + "|" if want.startswith("=") else want
                at = said.find(want, at)
                if at < 0:
                    return False
                at += len(want)
            return True

        wait_for(heard_all, pause + 3)
        time.sleep(pause if not expected else 0.3)
        texts = spoken(log.since(start))
        ok = heard_all()
        if show or not ok:
            print("%s %s: heard %s" % ("ok  " if ok else "FAIL", name, texts), flush=True)
        if not ok:
            failures.append("%s: wanted %s in order" % (name, expected))

    for name, keys, expected in STEPS:
        step(name, keys, expected)
    if window.poll() is not None:
        failures.append("the window ended (exit %s)" % window.returncode)
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
