#!/usr/bin/python3
"""glimmer in a real terminal emulator, looked at the way a person would.

    emulator-test.py CASE GLIMMER [--states FILE]
    emulator-test.py --record-states GLIMMER FILE

Starts its own Xvfb, the emulator of CASE (emulator_harness.CASES) running a small shell script,
and in it glimmer: once with --passes 0, then animated until Space is typed. Meanwhile it takes
screenshots, finds the picture by its sky and compares it with the exact raster states of the same
--time, recorded headless (picture_check): in the pixel modes every pixel but a few at the edges
must be exact, in symbol mode every pixel must show a colour that the raster has under its cell.
Two different states must show (animates), Space must end the program with status 0, and
afterwards the terminal must be clean: stty -g as before, the shell running again, the screen and
the scrollback as before, the window titles as before (xdotool getwindowname), and the terminal
itself says so (terminal-state.py): text written shows, the normal screen and the cursor are back.
A case of a series (`hand_backs`, a slow serial line) only ends glimmer by Space again and again,
at its moments, and checks each hand-back so. A case of the service (`serve`) has OpenSSH's ssh
in the terminal in place of glimmer, one viewer of a glimmer --serve of the case's: its picture
checked as glimmer's, Space ending it with status 0, the terminal as clean, and the service's
line for the connection giving the case's mode at the terminal's size, ended by Space.

The raster states are recorded once for a whole run of the cases (--record-states, the fixture
emulator.states in ctest) and read from FILE; without --states each case records them itself.
Prints one line of results as JSON. Exits 0 when every check holds, 1 when one fails, 77
(skipped) when the emulator is not installed. What the emulator and glimmer cost is measured by
bench/emulator-measure.py."""

import os
import subprocess
import sys
import time

import numpy as np

from emulator_harness import (CASES, Failure, Session, report, record_states, run, skip_unless_installed, states_of,
                              wait_for)
import picture_check

ANIMATION_S = 4.0
SHOT_INTERVAL_S = 0.4
# Sixel registers hold whole percent, so 85 comes back as 84 or 86.
PIXEL_TOLERANCE = 3
# 256-colour terminals show the nearest of their cube: 170 as 175, 85 as 95.
SYMBOL_TOLERANCE = 12
# A symbol cell shows colours of the raster pixels under it; its edges are this far off at most.
SYMBOL_REACH_PX = (12, 16)
# From Space to the terminal handed back on the slowest line, its refresh on the way drained.
HAND_BACK_LIMIT_S = 90
# From the hand-back to the service's line for the connection.
SERVICE_LINE_S = 10


def compare(shot, states, symbols):
    """Where the picture is in a screenshot and how near it comes to the nearest state, or None."""
    box = picture_check.picture_box(shot, SYMBOL_TOLERANCE if symbols else PIXEL_TOLERANCE)
    if box is None:
        return None
    x0, y0, x1, y1 = box
    picture = shot[y0:y1, x0:x1]
    if symbols:
        wrong, state = picture_check.symbol_mismatches(picture, states, SYMBOL_TOLERANCE, SYMBOL_REACH_PX)
    else:
        wrong, state = picture_check.pixel_mismatches(picture, states, PIXEL_TOLERANCE, SYMBOL_TOLERANCE)
    return dict(box=list(box), wrong=wrong, state=state, pixels=int((x1 - x0) * (y1 - y0)))


def exact(result, symbols):
    if result is None:
        return False
    width = result["box"][2] - result["box"][0]
    height = result["box"][3] - result["box"][1]
    shaped = abs(width * 3 - height * 4) <= (4 * 24 if symbols else 8)
    # All but a few edge pixels; in symbol mode a few cells' worth.
    allowed = 2 * (width + height) if symbols else 8
    return shaped and result["wrong"] <= allowed


def mode_of(written):
    """The way of drawing that a program's output shows: kitty images, sixel images or symbols."""
    if b"\x1b_Ga=T," in written:
        return "kitty"
    if b"\x1bP0;1;0q" in written:
        return "sixel"
    return "symbols"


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


class Check:
    """One case: what it found (`result`, printed as JSON) and what failed (`problems`)."""

    def __init__(self, session, states):
        self.session = session
        self.case = session.case
        self.states = states
        self.symbols = self.case["mode"] == "symbols"
        self.result = dict(case=session.name, mode=self.case["mode"])
        self.problems = []

    def expect(self, holds, problem):
        if not holds:
            self.problems.append(problem)

    def look(self, name):
        return compare(self.session.screenshot(name), self.states, self.symbols)

    def note_terminal(self):
        """The terminal before glimmer: its size, its answers, its screen and its scrollback."""
        session = self.session
        self.result["terminal"] = session.read("size").split()
        self.result["answers"] = dict(line.rstrip("\n").split("\t", 1) for line in session.read("answers").splitlines())
        self.before = session.screenshot("before")
        self.titles_before = session.titles()
        self.result["titles"] = list(self.titles_before.values())
        self.before_history = session.history("history-before.txt") if self.case.get("history") else None
        self.before_scrolled = None
        if self.case["scroll"]:
            session.key(self.case["scroll"])
            time.sleep(0.4)
            self.before_scrolled = session.screenshot("before-scrolled")
            session.key(self.case["scroll"].replace("Prior", "Next"))
            time.sleep(0.4)
        # What the emulator logs from here on is about glimmer.
        self.log_start = os.path.getsize(session.path("emulator.log"))

    def check_first_runs(self):
        """The --passes 0 run ends with 0; the run behind the witness draws in the case's mode."""
        status, _ = self.session.first_run()
        self.expect(status == "0", f"glimmer --passes 0 ended with {status}")
        # Once the terminal answered the questions after it, it has read all glimmer wrote.
        if not wait_for(self.session.path("stty-after-first"), 20):
            raise Failure("the terminal's state after glimmer --passes 0 was not noted")
        self.problems += [f"after --passes 0: {problem}" for problem in self.terminal_kept("-first")]
        self.session.go_on()
        self.session.animated_pid()
        with open(self.session.path("written"), "rb") as file:
            self.result["mode_chosen"] = mode_of(file.read())
        self.expect(self.result["mode_chosen"] == self.case["mode"],
                    f"glimmer drew in {self.result['mode_chosen']}, not in {self.case['mode']}")

    def check_animation(self):
        """The first exact picture within 15 s, then screenshots for ANIMATION_S: exact, and changing."""
        deadline = time.monotonic() + 15
        first = None
        while time.monotonic() < deadline:
            first = self.look("first")
            if exact(first, self.symbols):
                break
            time.sleep(0.2)
        # Taken first and compared afterwards, so that the comparisons leave no gaps between them.
        shots = []
        start = time.monotonic()
        while time.monotonic() - start < ANIMATION_S:
            time.sleep(SHOT_INTERVAL_S)
            shots.append(self.session.screenshot(f"shot-{len(shots)}"))
        seen = [first] + [compare(shot, self.states, self.symbols) for shot in shots]
        exact_shots = [shot for shot in seen if exact(shot, self.symbols)]
        self.result["shots"] = f"{len(exact_shots)}/{len(seen)} exact"
        self.result["worst"] = max((shot or {}).get("wrong", -1) for shot in seen)
        # The pixels the exact shots differ in at most: the edges' few, or a symbol cell's colours.
        self.result["worst_exact"] = max((shot["wrong"] for shot in exact_shots), default=None)
        self.result["box"] = (first or {}).get("box")
        most = self.case.get("most_picture")
        if first and most:
            box = first["box"]
            self.expect(box[2] - box[0] <= most[0] and box[3] - box[1] <= most[1],
                        f"the picture {box} is larger than the terminal takes")
        # A screenshot may catch a terminal in the middle of drawing a refresh; on a slow line,
        # where xterm (which has no synchronized output) draws each for a third of a second, more often.
        mid_draw = self.case.get("mid_draw_shots", 2)
        self.result["exact"] = len(exact_shots) >= len(seen) - mid_draw and exact(first, self.symbols)
        self.result["animates"] = len({shot["state"] for shot in exact_shots}) >= 2
        self.expect(self.result["exact"], f"picture not exact: {[(s or {}).get('wrong') for s in seen]} pixels wrong")
        self.expect(self.result["animates"], "the picture does not change")

    def check_shrunk(self):
        """The window made smaller by hand: the picture redrawn whole at the new size."""
        session = self.session
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(session.emulator.pid)],
                                 env=session.env, capture_output=True, text=True).stdout.split()
        width, height = self.case["shrink"]
        geometry = run(["xdotool", "getwindowgeometry", "--shell", windows[-1]], env=session.env).stdout.decode()
        found = dict(line.split("=") for line in geometry.split())
        # In steps, as a hand dragging the corner does: each size's redraw may still be on its way
        # when the next size comes.
        steps = 6
        from_width, from_height = int(found["WIDTH"]), int(found["HEIGHT"])
        for step in range(1, steps + 1):
            run(["xdotool", "windowsize", windows[-1], str(from_width + (width - from_width) * step // steps),
                 str(from_height + (height - from_height) * step // steps)], env=session.env)
            time.sleep(0.03)
        time.sleep(1.5)
        shrunk = self.look("shrunk")
        self.result["shrunk"] = shrunk and shrunk["wrong"]
        self.expect(exact(shrunk, self.symbols) and shrunk["box"][2] <= width and shrunk["box"][3] <= height,
                    f"after shrinking the window the picture is not exact: {shrunk}")
        run(["xdotool", "windowsize", windows[-1], found["WIDTH"], found["HEIGHT"]], env=session.env)
        time.sleep(1.0)

    def screen_kept(self, after):
        if self.case.get("shrink"):
            return True  # the resize reflowed the normal screen's text; only the rest is compared
        if self.case.get("alternate", True):
            return looks_alike(self.before, after)
        # Without an alternate screen the earlier lines are gone; the window must be blank.
        changed = after[np.any(self.before != after, axis=2)]
        colours, counts = np.unique(changed.reshape(-1, 3), axis=0, return_counts=True)
        return looks_alike(self.before, after, colours[np.argmax(counts)])

    def scrollback_kept(self):
        session = self.session
        if self.before_scrolled is not None and not self.case.get("shrink"):
            session.key(self.case["scroll"])
            time.sleep(0.4)
            if not looks_alike(self.before_scrolled, session.screenshot("after-scrolled")):
                return False
        if self.before_history is None:
            return True
        after_history = session.history("history-after.txt")
        if self.case.get("alternate", True):
            return after_history == self.before_history
        # The lines that were on the screen went up into the scrollback when the picture came;
        # nothing of the picture follows them.
        kept = len(self.before_history)
        return after_history[:kept] == self.before_history and all(not line for line in after_history[kept:])

    def emulator_complaints(self):
        with open(self.session.path("emulator.log"), errors="replace") as file:
            file.seek(self.log_start)
            return [line.strip() for line in file if "parse error" in line.lower()]

    def terminal_kept(self, run=""):
        """The problems with the terminal as a run of glimmer left it (RUN: its number in a series),
        beside those with the screen: its modes, what the terminal said of its own state, the titles."""
        session = self.session
        problems = []
        if session.read("stty-before") != session.read(f"stty-after{run}"):
            problems.append("stty -g differs")
        state = session.state(f"state{run}")
        self.result[f"state{run}"] = {name: state[name] for name in ("text", "alternate-screen", "cursor")}
        if state["text"] != "shows":
            problems.append(f"two letters written after glimmer left the cursor at column {state['column']}, not 3: "
                            f"a string left open, the cursor moved or text written after the hand-back ({state['answer']})")
        if state["alternate-screen"] == "set":
            problems.append("the alternate screen is still shown")
        if state["cursor"] == "reset":
            problems.append("the cursor is hidden")
        titles = session.titles()
        if titles != self.titles_before:
            problems.append(f"the title was {list(self.titles_before.values())}, is {list(titles.values())}")
        return problems

    def check_hand_back(self):
        """Space ends glimmer with 0 and leaves the terminal as it was."""
        status = self.session.end_animation()
        kept = self.terminal_kept()
        time.sleep(1.0)
        after = self.session.screenshot("after")
        screen_kept = self.screen_kept(after)
        scrollback_kept = self.scrollback_kept()
        complaints = self.emulator_complaints()
        self.result["clean_exit"] = status == "0" and not kept and screen_kept and scrollback_kept and not complaints
        self.expect(status == "0", f"glimmer ended with {status}")
        self.problems += kept
        self.expect(screen_kept, f"the screen differs in {changed_area(self.before, after)} px")
        self.expect(scrollback_kept, "the scrollback differs")
        self.expect(not complaints, f"the emulator complained: {complaints[:3]}")

    def check_hand_backs(self):
        """A series of runs, each ended by Space the case's seconds after it started (in the probe,
        in the first picture, in the animation): each hands the terminal back as it was."""
        session = self.session
        ends = []
        for run, seconds in enumerate(self.case["hand_backs"]):
            open(session.path(f"go-{run}"), "w").close()
            if not wait_for(session.path(f"pid-{run}"), 20):
                raise Failure(f"run {run} did not start")
            time.sleep(seconds)
            session.key("space")
            pressed = time.monotonic()
            if not wait_for(session.path(f"ended-{run}"), HAND_BACK_LIMIT_S):
                session.screenshot(f"after-{run}")
                raise Failure(f"run {run}, ended {seconds} s in: not handed back within {HAND_BACK_LIMIT_S} s")
            ends.append(round(time.monotonic() - pressed, 1))
            status = session.read(f"status-{run}").strip()
            self.expect(status == "0", f"run {run} ({seconds} s) ended with {status}")
            self.problems += [f"run {run} ({seconds} s): {problem}" for problem in self.terminal_kept(f"-{run}")]
            time.sleep(0.5)
            after = session.screenshot(f"after-{run}")
            self.expect(self.screen_kept(after),
                        f"run {run} ({seconds} s): the screen differs in {changed_area(self.before, after)} px")
        self.result["handed_back_s"] = ends
        self.expect(not self.emulator_complaints(), f"the emulator complained: {self.emulator_complaints()[:3]}")

    def check_service_line(self):
        """The service's one line for the viewer: the case's mode at the terminal's size, ended by
        Space; and the service goes on serving."""
        service = self.session.service
        lines = service.await_connections(1, SERVICE_LINE_S)
        self.result["service_lines"] = [line for line in service.log().splitlines() if line.startswith("glimmer: ")]
        if len(lines) != 1:
            self.problems.append(f"the service logged {len(lines)} connections, not 1: {self.result['service_lines']}")
            return
        mode, columns, rows, end = lines[0]
        self.result["mode_chosen"] = mode
        self.expect(mode == self.case["mode"], f"the service drew in {mode}, not in {self.case['mode']}")
        terminal_rows, terminal_columns = self.result["terminal"]
        self.expect([str(rows), str(columns)] == [terminal_rows, terminal_columns],
                    f"the service took the terminal for {columns}x{rows}, not {terminal_columns}x{terminal_rows}")
        self.expect(end == "ended by Space", f"the service's line says the view ended as {end!r}")
        self.expect(service.running(), "the service ended with its viewer")

    def run(self):
        self.session.start()
        self.note_terminal()
        if self.case.get("hand_backs"):
            self.check_hand_backs()
            return
        self.session.go()
        if self.case.get("serve"):
            # A viewer of the service: no run of --passes 0 before it.
            self.session.animated_pid()
        else:
            self.check_first_runs()
        self.check_animation()
        if self.case.get("shrink"):
            self.check_shrunk()
        self.check_hand_back()
        if self.case.get("serve"):
            self.check_service_line()


def check(case_name, glimmer, states_path):
    skip_unless_installed(case_name)
    with Session(case_name, glimmer) as session:
        result = dict(case=case_name, mode=CASES[case_name]["mode"])
        problems = []
        try:
            case_check = Check(session, states_of(glimmer, states_path, session.tmp))
            result, problems = case_check.result, case_check.problems
            case_check.run()
        except Failure as failure:
            problems.append(str(failure))
    return report(case_name, session, result, problems)


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "--record-states":
        count = record_states(os.path.abspath(arguments[1]), arguments[2])
        print(f"{count} raster states of the seeded run in {arguments[2]}")
        return 0
    states = None
    if len(arguments) == 4 and arguments[2] == "--states":
        states = arguments[3]
        arguments = arguments[:2]
    if len(arguments) != 2 or arguments[0] not in CASES:
        sys.exit(f"usage: emulator-test.py {{{'|'.join(CASES)}}} GLIMMER [--states FILE]\n"
                 "       emulator-test.py --record-states GLIMMER FILE")
    return check(arguments[0], os.path.abspath(arguments[1]), states)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
