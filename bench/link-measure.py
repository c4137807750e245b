#!/usr/bin/python3
"""glimmer over the links of the emulator cases (tests/emulators/emulator_harness.py), measured on
their sessions; what is measured depends on the case:

- over SSH (a case with `ssh`): SECONDS after the animation started Space is typed; the seconds
  from Space to glimmer's end (its process gone, on the other side of sshd) and from its end to
  the shell's prompt back (ssh returned in the terminal), glimmer's bytes written and processor
  time per second of animation, whether the terminal was handed back clean, and how far behind
  the way to the terminal ran (the longest a byte waited in the relay, from a while in) beside
  one refresh's and the round trip's time;
- a series of runs ended by Space (`hand_backs`, a serial line): the slowest hand-back and whether
  every one was clean, by the case's own checks;
- any other case: glimmer's bytes written and processor time per second over SECONDS of animation.

    bench/link-measure.py CASE GLIMMER [SECONDS]      (default 60)

Prints "name value" lines (bench/budget.sh reads them); "clean" is 1 or 0. Exits 77 when what
the case needs is not installed, 1 when the session failed."""

import importlib
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "emulators"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from emulator_harness import CASES, Failure, Session, skip_unless_installed, wait_for  # noqa: E402

measure = importlib.import_module("emulator-measure")

# How often the end of glimmer's process is looked for.
POLL_S = 0.01
SETTLE_S = 10.0


def end_times(session, pid):
    """Types Space; the seconds to glimmer's end and from there to the prompt back."""
    session.key("space")
    pressed_ns = time.time_ns()
    deadline = time.monotonic() + 60
    while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
        time.sleep(POLL_S)
    ended_ns = time.time_ns()
    if os.path.exists(f"/proc/{pid}"):
        raise Failure("glimmer did not end within 60 s of Space")
    if not wait_for(session.path("ended"), 60):
        raise Failure("the prompt did not come back within 60 s of glimmer's end")
    back_ns = int(session.read("back"))
    return (ended_ns - pressed_ns) / 1e9, (back_ns - ended_ns) / 1e9


def lag(session, first_picture):
    """How far behind the way to the terminal ran in the animation from SETTLE_S on (the relay's
    report of the last connection, the animated run), beside what one refresh and the round trip
    take: the first picture, the largest refresh, at the link's rate, and its delay twice."""
    rate, delay_ms = session.case["ssh"]
    with open(session.ssh.report_file) as file:
        animated = json.loads(file.read().splitlines()[-1])
    waits = [wait for since, wait in animated["waits"] if since >= SETTLE_S]
    return dict(lag_s=round(max(waits, default=-1), 2),
                refresh_and_round_trip_s=round(first_picture / rate + 2 * delay_ms / 1000, 2),
                most_held_bytes=animated["most_held"])


def over_ssh(case_name, glimmer, seconds):
    figures = {}
    with Session(case_name, glimmer) as session:
        session.start()
        session.go()
        status, first_ms = session.first_run()
        if status != "0":
            raise Failure(f"glimmer --passes 0 ended with {status}")
        figures["first_frame_ms"] = round(first_ms)
        pid = session.animated_pid()
        # Rates from a while in, the first picture's transfer behind, to Space.
        time.sleep(min(SETTLE_S, seconds / 2))
        cpu, written = measure.cpu_ns(pid), measure.written_bytes(pid)
        start = time.monotonic()
        time.sleep(seconds - min(SETTLE_S, seconds / 2))
        elapsed = time.monotonic() - start
        figures["cpu_ms_per_s"] = round((measure.cpu_ns(pid) - cpu) / 1e6 / elapsed, 2)
        figures["bytes_per_s"] = round((measure.written_bytes(pid) - written) / elapsed)
        figures["end_after_space_s"], figures["prompt_after_end_s"] = (round(value, 2)
                                                                       for value in end_times(session, pid))
        state = session.state("state")
        clean = (session.read("status").strip() == "0" and state["text"] == "shows"
                 and state["alternate-screen"] != "set" and state["cursor"] != "reset"
                 and session.read("stty-before") == session.read("stty-after"))
        figures["clean"] = int(clean)
        with open(session.path("written"), "rb") as file:
            first_picture = len(file.read())
    figures.update(lag(session, first_picture))
    if clean:
        session.remove()
    else:
        print(f"{case_name}: not handed back clean: {state} (evidence in {session.tmp})", file=sys.stderr)
    return figures


def hand_backs(case_name, glimmer, _seconds):
    """A case of a series of runs ended by Space (`hand_backs`): how long each took to be handed
    back, and whether every one was clean (the emulator case's own checks)."""
    emulator_test = importlib.import_module("emulator-test")
    with Session(case_name, glimmer) as session:
        check = emulator_test.Check(session, [])
        try:
            check.run()
        except Failure as failure:
            check.problems.append(str(failure))
    ends = check.result.get("handed_back_s", [])
    figures = dict(hand_backs=len(CASES[case_name]["hand_backs"]), slowest_hand_back_s=max(ends, default=-1),
                   clean=int(not check.problems))
    if check.problems:
        print(f"{case_name}: " + "; ".join(check.problems) + f" (evidence in {session.tmp})", file=sys.stderr)
    else:
        session.remove()
    return figures


def fast(case_name, glimmer, seconds):
    """A case on the terminal itself: glimmer's bytes and processor time per second."""
    figures = {}
    with Session(case_name, glimmer) as session:
        measure.measure_glimmer(session, seconds, figures)
    session.remove()
    return dict(bytes_per_s=figures["bytes_per_s"], cpu_ms_per_s=figures["glimmer_cpu_ms_per_s"],
                first_frame_ms=figures["first_frame_ms"])


def main(arguments):
    if len(arguments) not in (2, 3) or arguments[0] not in CASES:
        sys.exit(f"usage: link-measure.py {{{'|'.join(CASES)}}} GLIMMER [SECONDS]")
    case_name, glimmer = arguments[0], os.path.abspath(arguments[1])
    seconds = float(arguments[2]) if len(arguments) == 3 else 60.0
    case = CASES[case_name]
    skip_unless_installed(case_name)
    how = over_ssh if case.get("ssh") else hand_backs if case.get("hand_backs") else fast
    try:
        figures = how(case_name, glimmer, seconds)
    except Failure as failure:
        print(f"{case_name}: {failure}", file=sys.stderr)
        return 1
    for name, value in figures.items():
        print(f"{name} {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
