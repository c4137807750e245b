#!/usr/bin/python3
"""glimmer in a real terminal emulator, looked at the way a person would.

    emulator-test.py CASE GLIMMER [--measure]

Starts its own Xvfb, the emulator of CASE (see CASES) running a small shell script, and in it
glimmer twice: once with --passes 0 (the time from start to a picture handed back is the first
frame's), then animated until Space is typed. Meanwhile it takes screenshots, finds the picture
by its sky and compares it with the exact raster states of the same --time, recorded headless:
in the pixel modes every pixel but a few at the edges must be exact, in symbol mode every pixel
must show a colour that the raster has under its cell. Two different states must show
(animates), Space must end the program with status 0, and afterwards the terminal must be clean:
stty -g as before, the shell running again, the screen and the scrollback as before.

Prints one line of results as JSON; --measure takes the processor times over a longer run
without screenshots, and runs cbonsai's live mode for as long, to compare the emulator's CPU. Exits 0 when every check holds, 1 when one fails, 77 (skipped) when
the emulator is not installed."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

SKIPPED = 77
SEED_TIME = "12:34:56.78"
RECORDED_PASSES = 60
ANIMATION_S = 4.0
# --measure takes the processor times over this long, with no screenshots in between.
MEASURE_S = 12.0
SKY = np.array([0, 170, 170])
# Sixel registers hold whole percent, so 85 comes back as 84 or 86.
PIXEL_TOLERANCE = 3
# 256-colour terminals show the nearest of their cube: 170 as 175, 85 as 95.
SYMBOL_TOLERANCE = 12
# A symbol cell shows colours of the raster pixels under it; its edges are this far off at most.
SYMBOL_REACH_PX = (12, 16)

FONT = "DejaVu Sans Mono"


def xterm(geometry="100x40", sixel=True, term=None, font_size=9):
    sixel_options = ["-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256"] if sixel else []
    term_options = ["-tn", term] if term else []
    return ["xterm", "-fa", FONT, "-fs", str(font_size), "-geometry", geometry, "+sb"] + sixel_options + term_options


# Konsole marks lines that scrolled with a bar for a while; the profile turns that off.
KONSOLE_FILES = {".config/konsolerc": "[Desktop Entry]\nDefaultProfile=test.profile\n",
                 ".local/share/konsole/test.profile": "[General]\nName=test\n[Scrolling]\nHighlightScrolledLines=false\n"}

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
    "mlterm": dict(command=["mlterm", "--geometry", "100x40", "-w", "12", "-e"], mode="sixel",
                   needs=["mlterm"], scroll="shift+Prior"),
    "konsole": dict(command=["konsole", "--nofork", "--separate", "-e"], mode="sixel", needs=["konsole"],
                    scroll="shift+Prior", files=KONSOLE_FILES),
    # Forced to kitty graphics, which Konsole shows but whose edits of an image it ignores.
    "konsole-kitty": dict(command=["konsole", "--nofork", "--separate", "-e"], mode="kitty", needs=["konsole"],
                          scroll="shift+Prior", options=["--terminal=kitty"], files=KONSOLE_FILES),
    "urxvt": dict(command=["urxvt", "-fn", f"xft:{FONT}:pixelsize=14", "-geometry", "100x40", "+sb", "-e"],
                  mode="symbols", needs=["urxvt"], scroll="shift+Prior"),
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


class Failure(Exception):
    pass


def run(argv, **kwargs):
    return subprocess.run(argv, check=True, capture_output=True, **kwargs)


def read_ppm(data):
    """The pixels of a binary PPM (P6, 8 bits) as an array of rows of RGB."""
    fields = []
    at = 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data, np.uint8, width * height * 3, at + 1).reshape(height, width, 3)


def recorded_states(glimmer, tmp):
    """Every raster state of the seeded run, as RGB, from a headless recording."""
    recording = os.path.join(tmp, "states.gif")
    run([glimmer, "--display=none", "--time", SEED_TIME, "--passes", str(RECORDED_PASSES), "--pause", "0",
         "--record", recording])
    frames = os.path.join(tmp, "state-%04d.ppm")
    run(["convert", recording, "-coalesce", frames])
    states = []
    for name in sorted(os.listdir(tmp)):
        if name.startswith("state-"):
            with open(os.path.join(tmp, name), "rb") as file:
                states.append(raster_rows(read_ppm(file.read())).astype(np.int16))
    return states


def raster_rows(frame):
    """The 350 raster rows of a recorded frame, which shows them stretched to 4:3 (each frame row
    is the raster row nearest to its centre, so every raster row is among them)."""
    height = frame.shape[0]
    if height == 350:
        return frame
    shown = nearest(height, 350)
    first = np.searchsorted(shown, np.arange(350))
    return frame[first]


def screenshot(display, keep=None):
    """The whole X screen; kept as `keep` (a PPM file) for the evidence when that is given."""
    shot = subprocess.run(["import", "-display", display, "-window", "root", "-depth", "8", "ppm:-"],
                          check=True, capture_output=True).stdout
    if keep:
        with open(keep, "wb") as file:
            file.write(shot)
    return read_ppm(shot).astype(np.int16)


def picture_box(shot, tolerance):
    """The rectangle the sky spans (it reaches every corner of the picture), or None."""
    sky = np.all(np.abs(shot - SKY) <= tolerance, axis=2)
    rows = np.flatnonzero(sky.any(axis=1))
    columns = np.flatnonzero(sky.any(axis=0))
    if len(rows) < 20 or len(columns) < 20:
        return None
    return columns[0], rows[0], columns[-1] + 1, rows[-1] + 1


def nearest(samples, source):
    """The raster coordinate under the centre of each of `samples` samples."""
    return (2 * np.arange(samples) + 1) * source // (2 * samples)


def candidates(picture, states, keep=4):
    """The states nearest to the picture on a coarse grid, the ones worth comparing in full."""
    height, width = picture.shape[:2]
    ys, xs = nearest(height, 350)[::3], nearest(width, 640)[::3]
    coarse = picture[::3, ::3]
    distances = [int(np.count_nonzero(np.any(np.abs(coarse - state[ys][:, xs]) > SYMBOL_TOLERANCE, axis=2)))
                 for state in states]
    return sorted(range(len(states)), key=lambda index: distances[index])[:keep]


def pixel_mismatches(picture, states):
    """The fewest pixels in which the picture differs from one state, and that state."""
    height, width = picture.shape[:2]
    ys, xs = nearest(height, 350), nearest(width, 640)
    best = (height * width, -1)
    for index in candidates(picture, states):
        state = states[index]
        expected = state[ys][:, xs]
        wrong = int(np.count_nonzero(np.any(np.abs(picture - expected) > PIXEL_TOLERANCE, axis=2)))
        best = min(best, (wrong, index))
    return best


def box_presence(mask, reach):
    """Whether the mask holds anywhere within `reach` (x, y) of each position."""
    rx, ry = reach
    padded = np.pad(mask.astype(np.int32), ((ry + 1, ry), (rx + 1, rx)))
    sums = padded.cumsum(0).cumsum(1)
    height, width = mask.shape
    return (sums[2 * ry + 1:2 * ry + 1 + height, 2 * rx + 1:2 * rx + 1 + width] - sums[:height, 2 * rx + 1:2 * rx + 1 + width]
            - sums[2 * ry + 1:2 * ry + 1 + height, :width] + sums[:height, :width]) > 0


def symbol_mismatches(picture, states):
    """The fewest pixels that show a colour the raster has nowhere under their cell, and the state."""
    height, width = picture.shape[:2]
    ys, xs = nearest(height, 350), nearest(width, 640)
    best = (height * width, -1)
    for index in candidates(picture, states):
        state = states[index]
        flat = state.reshape(-1, 3)
        colours = np.unique(flat, axis=0)
        ok = np.zeros((height, width), bool)
        for colour in colours:
            present = box_presence(np.all(state == colour, axis=2), SYMBOL_REACH_PX)[ys][:, xs]
            close = np.all(np.abs(picture - colour.astype(np.int16)) <= SYMBOL_TOLERANCE, axis=2)
            ok |= present & close
        best = min(best, (int(np.count_nonzero(~ok)), index))
    return best


def compare(shot, states, symbols):
    box = picture_box(shot, SYMBOL_TOLERANCE if symbols else PIXEL_TOLERANCE)
    if box is None:
        return None
    x0, y0, x1, y1 = box
    picture = shot[y0:y1, x0:x1]
    wrong, state = (symbol_mismatches if symbols else pixel_mismatches)(picture, states)
    return dict(box=[int(v) for v in box], wrong=wrong, state=state, pixels=int((x1 - x0) * (y1 - y0)))


def exact(result, symbols):
    if result is None:
        return False
    width = result["box"][2] - result["box"][0]
    height = result["box"][3] - result["box"][1]
    shaped = abs(width * 3 - height * 4) <= (4 * 24 if symbols else 8)
    # All but a few edge pixels; in symbol mode a few cells' worth.
    allowed = 2 * (width + height) if symbols else 8
    return shaped and result["wrong"] <= allowed


def cpu_ns(pid):
    """The CPU time of every thread of a process, in nanoseconds."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/schedstat") as file:
                total += int(file.read().split()[0])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return total


def written_bytes(pid):
    """What a process has written so far, to its terminal and anywhere else."""
    try:
        with open(f"/proc/{pid}/io") as file:
            return int(dict(line.split(": ") for line in file.read().splitlines())["wchar"])
    except (OSError, KeyError, ValueError):
        return 0


def command_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as file:
            return file.read().strip()
    except OSError:
        return ""


def descendants(pid):
    """The process and every process below it."""
    found = [pid]
    for child in subprocess.run(["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True,
                                text=True).stdout.split():
        found += descendants(int(child))
    return found


def start_xvfb(tmp):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24",
                               "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                              stdout=subprocess.DEVNULL, stderr=open(os.path.join(tmp, "xvfb.log"), "w"))
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        number = pipe.readline().strip()
    if not number:
        raise Failure("Xvfb did not start")
    return server, ":" + number.decode()


def write_script(tmp, glimmer, relay, options):
    here = os.path.dirname(os.path.abspath(__file__))
    slow = f"{here}/slow-relay.py {relay} " if relay else ""
    glimmer = " ".join([glimmer] + options)
    script = os.path.join(tmp, "in-terminal.sh")
    with open(script, "w") as file:
        file.write(f"""#!/bin/sh
d={tmp}
{here}/terminal-answers.py $d/answers
clear
stty size > $d/size
stty -g > $d/stty-before
seq 1 200
echo "glimmer acceptance"
: > $d/ready
while [ ! -e $d/go ]; do sleep 0.02; done
start=$(date +%s%N)
{slow}{glimmer} --display=terminal --time {SEED_TIME} --passes 0
echo $? $start $(date +%s%N) > $d/first
{here}/slow-relay.py --log $d/written {relay or 0} {glimmer} --display=terminal --time {SEED_TIME} --passes 0
{slow}sh -c 'echo $$ > {tmp}/pid; exec "$0" "$@"' {glimmer} --display=terminal --time {SEED_TIME}
echo $? > $d/status
stty -g > $d/stty-after
: > $d/ended
while [ ! -e $d/quit ]; do sleep 0.1; done
""")
    os.chmod(script, 0o755)
    return script


def mode_of(written):
    """The way of drawing that a program's output shows: kitty images, sixel images or symbols."""
    if b"\x1b_Ga=T," in written:
        return "kitty"
    if b"\x1bP0;1;0q" in written:
        return "sixel"
    return "symbols"


def wait_for(path, seconds):
    deadline = time.monotonic() + seconds
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    time.sleep(0.05)
    return True


def history_of(case, tmp, env, name):
    """A multiplexer's scrollback and screen as lines of text, trailing blanks dropped."""
    file = os.path.join(tmp, name)
    run([part.replace("{tmp}", tmp).replace("{file}", file) for part in case["history"]], env=env)
    deadline = time.monotonic() + 5
    while not os.path.exists(file) and time.monotonic() < deadline:
        time.sleep(0.05)
    with open(file, errors="replace") as text:
        lines = [line.rstrip() for line in text.read().splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def key(display, name):
    run(["xdotool", "key", name], env=dict(os.environ, DISPLAY=display))


def changed_area(before, after, blank=None):
    """The rectangle of pixels that differ, as (width, height), (0, 0) when none do; with a blank
    colour given, a pixel of that colour differs from nothing."""
    differ = np.any(before != after, axis=2)
    if blank is not None:
        differ &= np.any(after != blank, axis=2)
    if not differ.any():
        return (0, 0)
    rows = np.flatnonzero(differ.any(axis=1))
    columns = np.flatnonzero(differ.any(axis=0))
    return (int(columns[-1] - columns[0] + 1), int(rows[-1] - rows[0] + 1))


def looks_alike(before, after, blank=None):
    # Only the cursor may differ (some emulators blink it or draw it hollow without focus).
    width, height = changed_area(before, after, blank)
    return width <= 24 and height <= 40


def emulator_cpu_for(command, display, env, seconds):
    """The emulator's CPU per second while it shows `command` (cbonsai's live mode)."""
    emulator = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    try:
        time.sleep(2.0)
        # The emulator and what it runs but cbonsai (dbus-run-session starts xfce4-terminal).
        pids = [pid for pid in descendants(emulator.pid) if command_of(pid) != "cbonsai"]
        start_cpu, start = sum(cpu_ns(pid) for pid in pids), time.monotonic()
        time.sleep(seconds)
        return (sum(cpu_ns(pid) for pid in pids) - start_cpu) / 1e6 / (time.monotonic() - start)
    finally:
        os.killpg(emulator.pid, signal.SIGTERM)
        emulator.wait(10)


def check(case_name, glimmer, measure):
    case = CASES[case_name]
    missing = [need for need in case["needs"] + ["Xvfb", "import", "convert", "xdotool"] if not shutil.which(need)]
    if missing:
        print(f"SKIPPED: {case_name}: {', '.join(missing)} not installed (scripts/install-deps.sh --tests)")
        sys.exit(SKIPPED)
    tmp = tempfile.mkdtemp(prefix=f"glimmer-{case_name}-")
    result = dict(case=case_name, mode=case["mode"])
    problems = []
    server = emulator = None
    try:
        states = recorded_states(glimmer, tmp)
        server, display = start_xvfb(tmp)
        home = os.path.join(tmp, "home")
        os.makedirs(os.path.join(home, "run"), mode=0o700)
        for name, text in case.get("files", {}).items():
            os.makedirs(os.path.dirname(os.path.join(home, name)), exist_ok=True)
            with open(os.path.join(home, name), "w") as file:
                file.write(text)
        env = {k: v for k, v in os.environ.items()
               if k not in ("COLORTERM", "TMUX", "STY", "TERM", "WINDOWID", "KITTY_WINDOW_ID", "VTE_VERSION")}
        # A desktop session's terminal runs in a UTF-8 locale, whatever locale the tests run in;
        # in C, xterm, urxvt and VTE would show the symbols' UTF-8 bytes as Latin-1.
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   **{name: value.replace("{tmp}", tmp) for name, value in case.get("env", {}).items()})
        os.makedirs(os.path.join(tmp, "screens"), mode=0o700)
        script = write_script(tmp, glimmer, case.get("relay"), case.get("options", []))
        with open(os.path.join(tmp, "tmux.conf"), "w") as file:
            file.write("set -g status off\n")  # its clock would change the screen
        command = case.get("prefix", []) + [part.replace("{tmp}", tmp) for part in case["command"]] + [script]
        emulator = subprocess.Popen(command, env=env, stdout=open(os.path.join(tmp, "emulator.log"), "w"),
                                    stderr=subprocess.STDOUT, start_new_session=True)
        if not wait_for(os.path.join(tmp, "ready"), 30):
            raise Failure("the emulator did not start the shell")
        time.sleep(1.0)
        run(["xdotool", "mousemove", "300", "300"], env=env)
        with open(os.path.join(tmp, "size")) as file:
            result["terminal"] = file.read().split()
        with open(os.path.join(tmp, "answers")) as file:
            result["answers"] = dict(line.rstrip("\n").split("\t", 1) for line in file)
        before = screenshot(display, os.path.join(tmp, "before.ppm"))
        before_history = history_of(case, tmp, env, "history-before.txt") if case.get("history") else None
        before_scrolled = None
        if case["scroll"]:
            key(display, case["scroll"])
            time.sleep(0.4)
            before_scrolled = screenshot(display, os.path.join(tmp, "before-scrolled.ppm"))
            key(display, case["scroll"].replace("Prior", "Next"))
            time.sleep(0.4)
        # What the emulator logs from here on is about glimmer.
        log_start = os.path.getsize(os.path.join(tmp, "emulator.log"))
        open(os.path.join(tmp, "go"), "w").close()

        symbols = case["mode"] == "symbols"
        if not wait_for(os.path.join(tmp, "first"), 30):
            raise Failure("glimmer --passes 0 did not end")
        with open(os.path.join(tmp, "first")) as file:
            status, start, end = file.read().split()
        result["first_frame_ms"] = round((int(end) - int(start)) / 1e6)
        if status != "0":
            problems.append(f"glimmer --passes 0 ended with {status}")
        if not wait_for(os.path.join(tmp, "pid"), 20):
            raise Failure("the animated run did not start")
        with open(os.path.join(tmp, "pid")) as file:
            program = int(file.read())
        with open(os.path.join(tmp, "written"), "rb") as file:
            result["mode_chosen"] = mode_of(file.read())
        if result["mode_chosen"] != case["mode"]:
            problems.append(f"glimmer drew in {result['mode_chosen']}, not in {case['mode']}")

        deadline = time.monotonic() + 15
        first = None
        while time.monotonic() < deadline:
            first = compare(screenshot(display, os.path.join(tmp, "first.ppm")), states, symbols)
            if exact(first, symbols):
                break
            time.sleep(0.2)
        shots = []
        emulator_pids = [pid for pid in descendants(emulator.pid) if pid != program]
        start_cpu = cpu_ns(program)
        start_written = written_bytes(program)
        start_emulator_cpu = sum(cpu_ns(pid) for pid in emulator_pids)
        start = time.monotonic()
        while time.monotonic() - start < ANIMATION_S:
            time.sleep(0.4)
            shots.append(screenshot(display, os.path.join(tmp, f"shot-{len(shots)}.ppm")))
        elapsed = time.monotonic() - start
        result["glimmer_cpu_ms_per_s"] = round((cpu_ns(program) - start_cpu) / 1e6 / elapsed, 2)
        result["bytes_per_s"] = round((written_bytes(program) - start_written) / elapsed)
        result["emulator_cpu_ms_per_s"] = round(
            (sum(cpu_ns(pid) for pid in emulator_pids) - start_emulator_cpu) / 1e6 / elapsed, 1)
        if measure:
            start_cpu, start_written = cpu_ns(program), written_bytes(program)
            start_emulator_cpu, start = sum(cpu_ns(pid) for pid in emulator_pids), time.monotonic()
            time.sleep(MEASURE_S)
            elapsed = time.monotonic() - start
            result["glimmer_cpu_ms_per_s"] = round((cpu_ns(program) - start_cpu) / 1e6 / elapsed, 2)
            result["bytes_per_s"] = round((written_bytes(program) - start_written) / elapsed)
            result["emulator_cpu_ms_per_s"] = round(
                (sum(cpu_ns(pid) for pid in emulator_pids) - start_emulator_cpu) / 1e6 / elapsed, 1)
        seen = [first] + [compare(shot, states, symbols) for shot in shots]
        exact_shots = [shot for shot in seen if exact(shot, symbols)]
        result["shots"] = f"{len(exact_shots)}/{len(seen)} exact"
        result["worst"] = max((shot or {}).get("wrong", -1) for shot in seen)
        # The pixels the exact shots differ in at most: the edges' few, or a symbol cell's colours.
        result["worst_exact"] = max((shot["wrong"] for shot in exact_shots), default=None)
        result["box"] = (first or {}).get("box")
        if first and case.get("most_picture"):
            box = first["box"]
            if box[2] - box[0] > case["most_picture"][0] or box[3] - box[1] > case["most_picture"][1]:
                problems.append(f"the picture {box} is larger than the terminal takes")
        # A screenshot may catch a terminal in the middle of drawing a refresh.
        result["exact"] = len(exact_shots) >= len(seen) - 2 and exact(first, symbols)
        result["animates"] = len({shot["state"] for shot in exact_shots}) >= 2
        if not result["exact"]:
            problems.append(f"picture not exact: {[(s or {}).get('wrong') for s in seen]} pixels wrong")
        if not result["animates"]:
            problems.append("the picture does not change")

        if case.get("shrink"):
            # The window smaller by hand: the picture redrawn whole at the new size.
            windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(emulator.pid)],
                                     env=env, capture_output=True, text=True).stdout.split()
            width, height = case["shrink"]
            geometry = run(["xdotool", "getwindowgeometry", "--shell", windows[-1]], env=env).stdout.decode()
            found = dict(line.split("=") for line in geometry.split())
            # In steps, as a hand dragging the corner does: each size's redraw may still be on
            # its way when the next size comes.
            steps = 6
            from_width, from_height = int(found["WIDTH"]), int(found["HEIGHT"])
            for step in range(1, steps + 1):
                run(["xdotool", "windowsize", windows[-1], str(from_width + (width - from_width) * step // steps),
                     str(from_height + (height - from_height) * step // steps)], env=env)
                time.sleep(0.03)
            time.sleep(1.5)
            shrunk = compare(screenshot(display, os.path.join(tmp, "shrunk.ppm")), states, symbols)
            result["shrunk"] = shrunk and shrunk["wrong"]
            if not exact(shrunk, symbols) or (shrunk["box"][2] > width or shrunk["box"][3] > height):
                problems.append(f"after shrinking the window the picture is not exact: {shrunk}")
            run(["xdotool", "windowsize", windows[-1], found["WIDTH"], found["HEIGHT"]], env=env)
            time.sleep(1.0)

        key(display, "space")
        if not wait_for(os.path.join(tmp, "ended"), 10):
            raise Failure("Space did not end glimmer")
        with open(os.path.join(tmp, "status")) as file:
            status = file.read().strip()
        with open(os.path.join(tmp, "stty-before")) as a, open(os.path.join(tmp, "stty-after")) as b:
            modes_kept = a.read() == b.read()
        time.sleep(1.0)
        after = screenshot(display, os.path.join(tmp, "after.ppm"))
        if case.get("shrink"):
            # The resize reflowed the normal screen's text; only the rest is compared.
            screen_kept = scrollback_kept = True
            before_scrolled = None
        elif case.get("alternate", True):
            screen_kept = looks_alike(before, after)
        else:
            # Without an alternate screen the earlier lines are gone; the window must be blank.
            changed = after[np.any(before != after, axis=2)]
            colours, counts = np.unique(changed.reshape(-1, 3), axis=0, return_counts=True)
            screen_kept = looks_alike(before, after, colours[np.argmax(counts)])
        scrollback_kept = True
        if before_scrolled is not None:
            key(display, case["scroll"])
            time.sleep(0.4)
            scrollback_kept = looks_alike(before_scrolled, screenshot(display, os.path.join(tmp, "after-scrolled.ppm")))
        if before_history is not None:
            after_history = history_of(case, tmp, env, "history-after.txt")
            if case.get("alternate", True):
                scrollback_kept = after_history == before_history
            else:
                # The lines that were on the screen went up into the scrollback when the picture
                # came; nothing of the picture follows them.
                scrollback_kept = (after_history[:len(before_history)] == before_history and
                                   all(not line for line in after_history[len(before_history):]))
        with open(os.path.join(tmp, "emulator.log"), errors="replace") as file:
            file.seek(log_start)
            complaints = [line.strip() for line in file if "parse error" in line.lower()]
        result["clean_exit"] = status == "0" and modes_kept and screen_kept and scrollback_kept and not complaints
        for holds, what in ((status == "0", f"glimmer ended with {status}"),
                            (modes_kept, "stty -g differs"),
                            (screen_kept, f"the screen differs in {changed_area(before, after)} px"),
                            (scrollback_kept, "the scrollback differs"),
                            (not complaints, f"the emulator complained: {complaints[:3]}")):
            if not holds:
                problems.append(what)
        cbonsai = shutil.which("cbonsai", path=os.environ.get("PATH", "") + ":/usr/games")
        if measure and cbonsai:
            bonsai = case.get("prefix", []) + [part.replace("{tmp}", tmp) for part in case["command"]] + [
                cbonsai, "--live", "--infinite"]
            result["cbonsai_emulator_cpu_ms_per_s"] = round(emulator_cpu_for(bonsai, display, env, MEASURE_S), 1)
    except Failure as failure:
        problems.append(str(failure))
    finally:
        open(os.path.join(tmp, "quit"), "w").close()
        for process in (emulator, server):
            if process is not None and process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM) if process is emulator else process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
    result["problems"] = problems
    print(json.dumps(result))
    if problems:
        print(f"FAILED: {case_name}: " + "; ".join(problems) + f" (evidence in {tmp})")
        return 1
    shutil.rmtree(tmp, ignore_errors=True)
    return 0


def main():
    arguments = [a for a in sys.argv[1:] if a != "--measure"]
    if len(arguments) != 2 or arguments[0] not in CASES:
        sys.exit(f"usage: emulator-test.py {{{'|'.join(CASES)}}} GLIMMER [--measure]")
    sys.exit(check(arguments[0], os.path.abspath(arguments[1]), "--measure" in sys.argv))


if __name__ == "__main__":
    main()
