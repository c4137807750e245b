"""What the emulator cases and their measurement (bench/emulator-measure.py) share: the table of
emulators, the exact raster states of the seeded run, and a session: an X server of its own, the
emulator of a case in it running a small shell script, and in that glimmer, looked at in
screenshots and driven with keys.

The script in the terminal runs glimmer three times at the same --time: with --passes 0 (timed:
from start to a picture handed back is the first frame's time), again behind a witness that keeps
what it writes (the mode it chose), then animated until Space is typed. The session waits for each
step through files in its work directory. A case may put a link between the terminal and glimmer:
a relay on a pty of its own (slow-relay.py: a long path, or a serial line that holds 4 KB), or a
real sshd on the loopback behind a slow TCP relay (ssh_link.py, tcp-relay.py). A case of the
service (service_link.py) runs no glimmer in the terminal at all: glimmer --serve runs beside it,
and the terminal runs OpenSSH's ssh to it, once, until Space."""

import json
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import picture_check  # noqa: E402
import service_link  # noqa: E402
import ssh_link  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77
SEED_TIME = "12:34:56.78"
RECORDED_PASSES = 60
FONT = "DejaVu Sans Mono"
# What every case needs beside its emulator.
TOOLS = ["Xvfb", "import", "convert", "xdotool"]


def xterm(geometry="100x40", sixel=True, term=None, font_size=9):
    sixel_options = ["-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256"] if sixel else []
    term_options = ["-tn", term] if term else []
    return ["xterm", "-fa", FONT, "-fs", str(font_size), "-geometry", geometry, "+sb"] + sixel_options + term_options


# Konsole marks lines that scrolled with a bar for a while; the profile turns that off.
KONSOLE_FILES = {".config/konsolerc": "[Desktop Entry]\nDefaultProfile=test.profile\n",
                 ".local/share/konsole/test.profile": "[General]\nName=test\n[Scrolling]\nHighlightScrolledLines=false\n"}

# qterminal takes its size, font and bars from its settings only.
QTERMINAL_FILES = {".config/qterminal.org/qterminal.ini": f"""[General]
fontFamily={FONT}
fontSize=9
ScrollbarPosition=0
TabBarless=true
HideTabBarWithOneTab=true
MenuVisible=false
AskOnExit=false
SaveSizeOnExit=false
SavePosOnExit=false
[MainWindow]
size=@Size(820 640)
"""}

# Each case: the command line up to the program it runs, the mode glimmer should choose, what
# must be installed, glimmer's own options, and how the scrollback is scrolled (None where the
# emulator has none of its own to look at).
CASES = {
    "xterm-sixel": dict(command=xterm() + ["-e"], mode="sixel", needs=["xterm"], scroll="shift+Prior"),
    # Larger than xterm's largest sixel image (1000 x 1000 unless set), then shrunk.
    "xterm-sixel-large": dict(command=xterm("160x50", font_size=12) + ["-e"], mode="sixel", needs=["xterm"], scroll="shift+Prior",
                              shrink=(700, 500), most_picture=(1000, 1000)),
    # Without sixel and with TERM=xterm, which names no more than 8 colours: xterm has 256.
    "xterm-symbols": dict(command=xterm(sixel=False) + ["-e"], mode="symbols", needs=["xterm"], scroll="shift+Prior"),
    "xterm-slow-link": dict(command=xterm() + ["-e"], relay=100, mode="sixel", needs=["xterm"], scroll="shift+Prior"),
    # 3840 bytes a second, with all that waits for the line held as sshd holds it: a refresh takes
    # seconds to arrive, and no more than one is ever on its way.
    "xterm-sixel-3840": dict(command=xterm() + ["-e"], relay="--rate 3840 50", mode="sixel", needs=["xterm"],
                             scroll="shift+Prior"),
    # Serial lines, 4 KB in flight at most and glimmer's writes waiting for room: a modem of
    # 56 kbit/s drawing as on any link, and 9600 baud, where each refresh takes seconds: Space in
    # the first picture and in later ones, the terminal handed back every time. (A key typed while
    # the probe's answers come back is taken for part of them.)
    "xterm-sixel-56k": dict(command=xterm() + ["-e"], relay="--rate 7000 --hold 4096 50", mode="sixel",
                            needs=["xterm"], scroll="shift+Prior", mid_draw_shots=4),
    "xterm-sixel-9600": dict(command=xterm("80x30") + ["-e"], relay="--rate 960 --hold 4096 0", mode="sixel",
                             needs=["xterm"], scroll="shift+Prior", hand_backs=[2, 8, 15]),
    # glimmer on the other side of a real sshd on the loopback, reached through a TCP relay of
    # 3840 bytes a second that holds without bound: sshd reads the program's terminal as fast as it
    # writes, so only the status requests' answers hold it back.
    "xterm-ssh-3840": dict(command=xterm() + ["-e"], ssh=(3840, 20), mode="sixel", needs=["xterm"],
                           scroll="shift+Prior", options=["--terminal=sixel"]),
    "mlterm": dict(command=["mlterm", "--geometry", "100x40", "-w", "12", "-e"], mode="sixel",
                   needs=["mlterm"], scroll="shift+Prior"),
    "konsole": dict(command=["konsole", "--nofork", "--separate", "-e"], mode="sixel", needs=["konsole"],
                    scroll="shift+Prior", files=KONSOLE_FILES),
    # Forced to kitty graphics, which Konsole shows but whose edits of an image it ignores.
    "konsole-kitty": dict(command=["konsole", "--nofork", "--separate", "-e"], mode="kitty", needs=["konsole"],
                          scroll="shift+Prior", options=["--terminal=kitty"], files=KONSOLE_FILES),
    "urxvt": dict(command=["urxvt", "-fn", f"xft:{FONT}:pixelsize=14", "-geometry", "100x40", "+sb", "-e"],
                  mode="symbols", needs=["urxvt"], scroll="shift+Prior"),
    "st": dict(command=["st", "-f", f"{FONT}:pixelsize=14", "-g", "100x40", "-e"], mode="symbols", needs=["st"],
               scroll=None),
    "zutty": dict(command=["zutty", "-font", "DejaVuSansMono", "-fontsize", "16", "-geometry", "100x40", "-quiet",
                           "-e"],
                  mode="symbols", needs=["zutty"], scroll="shift+Prior", env={"LIBGL_ALWAYS_SOFTWARE": "1"}),
    # xdotool's Shift+Page Up reaches alacritty's program as Page Up: its scrollback is not looked at.
    "alacritty": dict(command=["alacritty", "-o", "font.size=9", "-o", "window.dimensions.columns=100", "-o",
                               "window.dimensions.lines=40", "-o", "cursor.style.blinking=Never", "-e"],
                      mode="symbols", needs=["alacritty"], scroll=None, env={"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "qterminal": dict(command=["qterminal", "-e"], mode="symbols", needs=["qterminal"], scroll="shift+Prior",
                      files=QTERMINAL_FILES),
    "kitty": dict(command=["kitty", "-o", "font_size=9", "-o", "cursor_blink_interval=0", "-o",
                           "remember_window_size=no", "-o", "initial_window_width=100c", "-o",
                           "initial_window_height=40c", "--"],
                  mode="kitty", needs=["kitty"], scroll="ctrl+shift+Prior", env={"LIBGL_ALWAYS_SOFTWARE": "1"}),
    "xfce4-terminal": dict(command=["xfce4-terminal", "--disable-server", "--geometry", "100x40", "-x"],
                           mode="symbols", needs=["xfce4-terminal", "dbus-run-session"], scroll="shift+Prior",
                           prefix=["dbus-run-session", "--"]),
    # GNU screen shows no more colours than the terminal outside it declares: xterm has 256, but
    # says so only as xterm-256color. It keeps no alternate screen: the picture is cleared at the end.
    # Their own scrollback is read as text (`history`: the command that writes it to {file}).
    "screen-in-xterm": dict(command=xterm(sixel=False, term="xterm-256color") + ["-e", "screen", "-q", "-S", "test"],
                            mode="symbols", needs=["xterm", "screen"], scroll=None, alternate=False,
                            env={"SCREENDIR": "{tmp}/screens"},
                            history=["screen", "-S", "test", "-X", "hardcopy", "-h", "{file}"]),
    "tmux-in-xterm": dict(command=xterm(sixel=False) + ["-e", "tmux", "-f", "{tmp}/tmux.conf", "-S", "{tmp}/tmux",
                                                        "new-session"],
                          mode="symbols", needs=["xterm", "tmux"], scroll=None,
                          history=["sh", "-c", "tmux -S {tmp}/tmux capture-pane -p -S - > {file}"]),
}

# Viewers of glimmer --serve: the emulator of each of these cases runs OpenSSH's ssh to the service
# in place of glimmer, and gets the picture in the best mode of its own, as the probe across the
# connection finds it (sixel, kitty graphics, symbols).
SERVED = ["xterm-sixel", "kitty", "urxvt"]
CASES.update({f"{name}-serve": dict(CASES[name], serve=True) for name in SERVED})


class Failure(Exception):
    pass


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, **kwargs)


def skip_unless_installed(case_name, also=()):
    """Exits as skipped, loudly, when the case's emulator or a tool is not installed."""
    case = CASES[case_name]
    missing = [need for need in case["needs"] + TOOLS + list(also) if not shutil.which(need)]
    if case.get("ssh"):
        missing += ssh_link.missing_tools()
        reason = ssh_link.cannot_run()
        if reason:
            print(f"SKIPPED: {case_name}: {reason}")
            sys.exit(SKIPPED)
    if case.get("serve"):
        missing += service_link.missing_tools()
    if missing:
        print(f"SKIPPED: {case_name}: {', '.join(missing)} not installed (scripts/install-deps.sh --tests)")
        sys.exit(SKIPPED)


# --- the raster states ---------------------------------------------------------------------------

def raster_rows(frame):
    """The 350 raster rows of a recorded frame, which shows them stretched to 4:3 (each frame row
    is the raster row nearest to its centre, so every raster row is among them)."""
    height = frame.shape[0]
    if height == 350:
        return frame
    shown = picture_check.nearest(height, 350)
    first = np.searchsorted(shown, np.arange(350))
    return frame[first]


def record_states(glimmer, path):
    """Every raster state of the seeded run, from a headless recording, kept in `path` (.npz)."""
    with tempfile.TemporaryDirectory(prefix="glimmer-states-") as tmp:
        recording = os.path.join(tmp, "states.gif")
        run([glimmer, "--display=none", "--time", SEED_TIME, "--passes", str(RECORDED_PASSES), "--pause", "0",
             "--record", recording])
        run(["convert", recording, "-coalesce", os.path.join(tmp, "state-%04d.ppm")])
        # Each state once: a pass shows many of them again.
        states = {}
        for name in sorted(os.listdir(tmp)):
            if name.startswith("state-"):
                with open(os.path.join(tmp, name), "rb") as file:
                    state = raster_rows(picture_check.read_ppm(file.read()))
                states.setdefault(state.tobytes(), state)
    unique = np.stack(list(states.values()))
    # Written whole under another name first: a case reading it never sees half of it.
    partial = path + ".partial.npz"
    np.savez_compressed(partial, states=unique)
    os.replace(partial, path)
    return len(unique)


def load_states(path):
    with np.load(path) as stored:
        return list(stored["states"].astype(np.int16))


def states_of(glimmer, path, tmp):
    """The states recorded once for the run (in `path`), or recorded now when not given."""
    if not path:
        path = os.path.join(tmp, "states.npz")
        record_states(glimmer, path)
    elif not os.path.exists(path):
        raise Failure(f"no raster states in {path} (emulator-test.py --record-states GLIMMER FILE makes them)")
    return load_states(path)


# --- the session ---------------------------------------------------------------------------------

def start_xvfb(tmp):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return server, ":" + number.decode()


def animated_line(tmp, command):
    """The shell line that runs COMMAND (a shell fragment) with its pid noted first."""
    return f"sh -c 'echo $$ > \"$1/pid\"; shift; exec \"$@\"' - {shlex.quote(tmp)} {command}"


def write_script(tmp, glimmer, relay, options, ssh=None, service=None):
    """The script of a case (see the top): glimmer on the terminal itself, behind the case's relay,
    or on the other side of SSH (an SshLink), where it runs the same commands; or only a viewer of
    the service (a ServiceLink)."""
    if service:
        return write_viewer_script(tmp, service)
    # Every path quoted: the checkout, the build and the work directory may hold spaces.
    here, d = shlex.quote(HERE), shlex.quote(tmp)
    slow = f"{here}/slow-relay.py {relay} " if relay else ""
    glimmer = " ".join(shlex.quote(part) for part in [glimmer] + options) + f" --display=terminal --time {SEED_TIME}"
    first = f"{glimmer} --passes 0"
    witness = f"{here}/slow-relay.py --log {d}/written {relay or 0} {glimmer} --passes 0"
    animated = animated_line(tmp, glimmer)
    if ssh:
        first, witness, animated = (ssh.command(line) for line in (first, witness, animated))
    else:
        first, animated = slow + first, slow + animated
    script = os.path.join(tmp, "in-terminal.sh")
    with open(script, "w") as file:
        file.write(f"""#!/bin/sh
d={d}
{here}/terminal-answers.py "$d/answers"
clear
stty size > "$d/size"
stty -g > "$d/stty-before"
seq 1 200
echo "glimmer acceptance"
: > "$d/ready"
while [ ! -e "$d/go" ]; do sleep 0.02; done
start=$(date +%s%N)
{first}
echo $? $start $(date +%s%N) > "$d/first"
{here}/terminal-state.py "$d/state-first"
stty -g > "$d/stty-after-first"
while [ ! -e "$d/go-on" ]; do sleep 0.02; done
{witness}
{animated}
echo $? > "$d/status"
date +%s%N > "$d/back"
{here}/terminal-state.py "$d/state"
stty -g > "$d/stty-after"
: > "$d/ended"
while [ ! -e "$d/quit" ]; do sleep 0.1; done
""")
    os.chmod(script, 0o755)
    return script


def write_viewer_script(tmp, service):
    """The script of a case of the service: the terminal noted as in every case, then one viewer,
    ssh to the service, until Space; the terminal's state after it noted as after glimmer."""
    here, d = shlex.quote(HERE), shlex.quote(tmp)
    script = os.path.join(tmp, "in-terminal.sh")
    with open(script, "w") as file:
        file.write(f"""#!/bin/sh
d={d}
{here}/terminal-answers.py "$d/answers"
clear
stty size > "$d/size"
stty -g > "$d/stty-before"
seq 1 200
echo "glimmer acceptance"
: > "$d/ready"
while [ ! -e "$d/go" ]; do sleep 0.02; done
{animated_line(tmp, service.command())}
echo $? > "$d/status"
date +%s%N > "$d/back"
{here}/terminal-state.py "$d/state"
stty -g > "$d/stty-after"
: > "$d/ended"
while [ ! -e "$d/quit" ]; do sleep 0.1; done
""")
    os.chmod(script, 0o755)
    return script


def write_hand_back_script(tmp, glimmer, relay, options, runs):
    """The script of a case that only ends glimmer, RUNS times: each run starts on go-N, is ended
    by Space and leaves its status, the terminal's state and its modes behind, then ended-N."""
    here, d = shlex.quote(HERE), shlex.quote(tmp)
    # What each run wrote is kept, for the evidence.
    slow = f"{here}/slow-relay.py --log \"$d/written-$run\" {relay or 0} "
    glimmer = " ".join(shlex.quote(part) for part in [glimmer] + options)
    script = os.path.join(tmp, "in-terminal.sh")
    with open(script, "w") as file:
        file.write(f"""#!/bin/sh
d={d}
clear
stty size > "$d/size"
stty -g > "$d/stty-before"
{here}/terminal-answers.py "$d/answers"
clear
seq 1 200
echo "glimmer acceptance"
: > "$d/ready"
run=0
while [ $run -lt {runs} ]; do
  while [ ! -e "$d/go-$run" ]; do sleep 0.02; done
  {slow}sh -c 'echo $$ > "$1/pid-$2"; shift 2; exec "$@"' - "$d" $run {glimmer} --display=terminal --time {SEED_TIME}
  echo $? > "$d/status-$run"
  {here}/terminal-state.py "$d/state-$run"
  stty -g > "$d/stty-after-$run"
  : > "$d/ended-$run"
  run=$((run + 1))
done
while [ ! -e "$d/quit" ]; do sleep 0.1; done
""")
    os.chmod(script, 0o755)
    return script


def report(case_name, session, figures, problems):
    """Prints a case's figures as one JSON line and, when something went wrong, what and where the
    evidence is (kept); else removes the case's files. The case's exit status."""
    figures["problems"] = problems
    print(json.dumps(figures))
    if problems:
        print(f"FAILED: {case_name}: " + "; ".join(problems) + f" (evidence in {session.tmp})")
        return 1
    session.remove()
    return 0


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    time.sleep(0.05)
    return True


class Session:
    """One case's X server and emulator, the script running in it; ended on leaving the `with`."""

    def __init__(self, case_name, glimmer):
        self.name = case_name
        self.case = CASES[case_name]
        self.glimmer = glimmer
        self.tmp = tempfile.mkdtemp(prefix=f"glimmer-{case_name}-")
        self.server = self.emulator = None
        self.display = self.env = None
        self.ssh = None
        self.service = None

    def __enter__(self):
        # Stopped from outside (a time limit), the session still ends its emulator and server.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(f"{self.name}: stopped"))
        return self

    def __exit__(self, *exception):
        self.close()
        return False

    def path(self, name):
        return os.path.join(self.tmp, name)

    def read(self, name):
        with open(self.path(name)) as file:
            return file.read()

    def expand(self, parts):
        return [part.replace("{tmp}", self.tmp) for part in parts]

    def command(self, program):
        """The case's emulator running `program` (a list), as the case starts it."""
        return self.case.get("prefix", []) + self.expand(self.case["command"]) + program

    def _make_home(self):
        home = self.path("home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        for name, text in self.case.get("files", {}).items():
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w") as file:
                file.write(text)
        os.makedirs(self.path("screens"), mode=0o700)
        with open(self.path("tmux.conf"), "w") as file:
            file.write("set -g status off\n")  # its clock would change the screen
        return home

    def _environment(self, home):
        env = {k: v for k, v in os.environ.items()
               if k not in ("COLORTERM", "TMUX", "STY", "TERM", "WINDOWID", "KITTY_WINDOW_ID", "VTE_VERSION")}
        # A desktop session's terminal runs in a UTF-8 locale, whatever locale the tests run in;
        # in C, xterm, urxvt and VTE would show the symbols' UTF-8 bytes as Latin-1.
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(DISPLAY=self.display, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   **{name: value.replace("{tmp}", self.tmp) for name, value in self.case.get("env", {}).items()})
        return env

    def start(self):
        """The server, the emulator and the shell in it, up to the point where glimmer would start."""
        self.server, self.display = start_xvfb(self.tmp)
        self.env = self._environment(self._make_home())
        relay, options = self.case.get("relay"), self.case.get("options", [])
        if self.case.get("ssh"):
            self.ssh = ssh_link.SshLink(self.tmp, *self.case["ssh"])
            try:
                self.ssh.start()
            except ssh_link.LinkFailure as failure:
                raise Failure(str(failure))
        if self.case.get("serve"):
            self.service = service_link.ServiceLink(self.tmp, self.glimmer, SEED_TIME, options)
            try:
                self.service.start()
            except service_link.ServiceFailure as failure:
                raise Failure(str(failure))
        if self.case.get("hand_backs"):
            script = write_hand_back_script(self.tmp, self.glimmer, relay, options, len(self.case["hand_backs"]))
        else:
            script = write_script(self.tmp, self.glimmer, relay, options, self.ssh, self.service)
        self.emulator = subprocess.Popen(self.command([script]), env=self.env,
                                         stdout=open(self.path("emulator.log"), "w"), stderr=subprocess.STDOUT,
                                         start_new_session=True)
        if not wait_for(self.path("ready"), 30):
            raise Failure("the emulator did not start the shell")
        time.sleep(1.0)
        run(["xdotool", "mousemove", "300", "300"], env=self.env)

    def go(self):
        """Lets the script start glimmer."""
        open(self.path("go"), "w").close()

    def go_on(self):
        """Lets the script go on after the --passes 0 run, once the terminal was looked at."""
        open(self.path("go-on"), "w").close()

    def first_run(self):
        """How the --passes 0 run ended: its status and its time from start to end in ms."""
        if not wait_for(self.path("first"), 30):
            raise Failure("glimmer --passes 0 did not end")
        status, start, end = self.read("first").split()
        return status, (int(end) - int(start)) / 1e6

    def animated_pid(self):
        self.go_on()
        if not wait_for(self.path("pid"), 20):
            raise Failure("the animated run did not start")
        return int(self.read("pid"))

    def titles(self):
        """The title of every top-level window on the screen, by window."""
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--maxdepth", "1", "--name", ""],
                                 env=self.env, capture_output=True, text=True).stdout.split()
        found = {}
        for window in windows:
            name = subprocess.run(["xdotool", "getwindowname", window], env=self.env, capture_output=True)
            found[window] = name.stdout.decode(errors="replace").rstrip("\n")
        return found

    def state(self, name):
        """What terminal-state.py wrote in NAME, as a dict."""
        return dict(line.split("\t", 1) for line in self.read(name).splitlines())

    def screenshot(self, name=None):
        """The whole X screen; kept as NAME.ppm in the work directory, for the evidence, when named."""
        shot = run(["import", "-display", self.display, "-window", "root", "-depth", "8", "ppm:-"]).stdout
        if name:
            with open(self.path(f"{name}.ppm"), "wb") as file:
                file.write(shot)
        return picture_check.read_ppm(shot).astype(np.int16)

    def key(self, name):
        run(["xdotool", "key", name], env=self.env)

    def end_animation(self):
        """Types Space; the animated run's status once the script has noted it."""
        self.key("space")
        if not wait_for(self.path("ended"), 10):
            raise Failure("Space did not end glimmer")
        return self.read("status").strip()

    def history(self, name):
        """A multiplexer's scrollback and screen as lines of text, trailing blanks dropped."""
        file = self.path(name)
        run([part.replace("{file}", file) for part in self.expand(self.case["history"])], env=self.env)
        deadline = time.monotonic() + 5
        while not os.path.exists(file) and time.monotonic() < deadline:
            time.sleep(0.05)
        with open(file, errors="replace") as text:
            lines = [line.rstrip() for line in text.read().splitlines()]
        while lines and not lines[-1]:
            lines.pop()
        return lines

    def close(self):
        """Ends what the session started, whatever state it is in (its directory removed too)."""
        if os.path.isdir(self.tmp):
            open(self.path("quit"), "w").close()
        for process in (self.emulator, self.server):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM) if process is self.emulator else process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
        self.emulator = self.server = None
        if self.ssh:
            self.ssh.stop()
        if self.service:
            self.service.stop()

    def remove(self):
        shutil.rmtree(self.tmp, ignore_errors=True)
