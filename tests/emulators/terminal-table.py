#!/usr/bin/python3
"""The table of glimmer in every emulator case: runs emulator-test.py for each (several at once,
each on its own X server) on raster states recorded once, then bench/emulator-measure.py for the
figures, and prints one Markdown row per case. Whatever the cases leave running is ended with
the table: a tmux server leaves the emulator that started it (and cbonsai --live runs on in it),
so the table adopts what its children leave behind and ends all of it, also when it is stopped.

    terminal-table.py GLIMMER [PARALLEL]"""

import ast
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
MEASURE = os.path.join(HERE, "..", "..", "bench", "emulator-measure.py")
sys.path.insert(0, HERE)
from emulator_harness import CASES, record_states  # noqa: E402

PR_SET_CHILD_SUBREAPER = 36
# How long what is left may take to end on SIGTERM before it is killed.
GRACE_S = 5


def adopt_orphans():
    """Makes this process the parent of every process its descendants leave behind: a daemon such
    as tmux's server, which forks away from its starter, then stays within reach."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def descendants():
    """The processes under this one, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        # The command's name in parentheses may hold spaces: the fields after it are plain.
        parent = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(parent, []).append(int(entry))
    found, todo = [], [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def reap():
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                return
        except ChildProcessError:
            return


def living(pids):
    """Those that have not ended yet, zombies apart."""
    alive = []
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as file:
                stat = file.read()
        except OSError:
            continue
        if stat[stat.rfind(")") + 2] != "Z":
            alive.append(pid)
    return alive


def end_descendants():
    """SIGTERM to everything under this process, SIGKILL to what still runs after GRACE_S; all reaped."""
    for sent, wait in ((signal.SIGTERM, GRACE_S), (signal.SIGKILL, GRACE_S)):
        pids = living(descendants())
        for pid in pids:
            try:
                os.kill(pid, sent)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while living(descendants()) and time.monotonic() < deadline:
            reap()
            time.sleep(0.05)
        reap()
        if not living(descendants()):
            return


def stopped(number, frame):
    sys.exit(128 + number)


def json_line(command, case):
    done = subprocess.run(command, capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    return {"case": case, "problems": [done.stdout.strip() + done.stderr.strip()[-300:]]}


def run(case, glimmer, states):
    checked = json_line([os.path.join(HERE, "emulator-test.py"), case, glimmer, "--states", states], case)
    # A viewer of the service is ssh in the terminal: what the service costs, the serve bench measures.
    measured = {} if CASES[case].get("serve") else json_line([MEASURE, case, glimmer], case)
    problems = checked.get("problems", []) + measured.get("problems", [])
    return {**measured, **checked, "problems": problems}


def mark(value):
    return "✔" if value else "✘"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: terminal-table.py GLIMMER [PARALLEL]")
    glimmer = os.path.abspath(sys.argv[1])
    parallel = int(sys.argv[2]) if len(sys.argv) == 3 else 4
    adopt_orphans()
    signal.signal(signal.SIGTERM, stopped)
    signal.signal(signal.SIGHUP, stopped)
    try:
        with tempfile.TemporaryDirectory(prefix="glimmer-table-") as tmp:
            states = os.path.join(tmp, "states.npz")
            record_states(glimmer, states)
            with ThreadPoolExecutor(parallel) as pool:
                results = list(pool.map(lambda case: run(case, glimmer, states), CASES))
    finally:
        end_descendants()
    print("| emulator | mode | exact (shots, most px wrong) | animates | clean exit | first frame ms | glimmer CPU ms/s |"
          " emulator CPU ms/s | cbonsai's emulator CPU ms/s | bytes/s | problems |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for r in results:
        print(f"| {r['case']} | {r.get('mode', '?')} | {mark(r.get('exact'))} {r.get('shots', '')}, {r.get('worst_exact', '-')} px |"
              f" {mark(r.get('animates'))} | {mark(r.get('clean_exit'))} | {r.get('first_frame_ms', '-')} |"
              f" {r.get('glimmer_cpu_ms_per_s', '-')} | {r.get('emulator_cpu_ms_per_s', '-')} |"
              f" {r.get('cbonsai_emulator_cpu_ms_per_s', '-')} | {r.get('bytes_per_s', '-')} | {'; '.join(r.get('problems', []))[:200]} |")
    answers_table(results)


def answers_table(results):
    """What each terminal answered, DA1 apart, as the table beside TerminalProbe.h wants it."""
    names = ["kitty query", "CSI 16 t", "CSI 14 t", "XTSMGRAPHICS", "OSC 4;255"]
    print()
    print("| terminal | DA1 | " + " | ".join(names) + " |")
    print("|---|---|" + "---|" * len(names))
    for r in results:
        answers = {name: ast.literal_eval(text) for name, text in r.get("answers", {}).items()}
        last = answers.get("kitty query", b"")
        da1 = last[last.rfind(b"\x1b[?"):] if b"\x1b[?" in last else b""
        cells = []
        for name in names:
            answer = answers.get(name, b"")
            if da1 and answer.endswith(da1):
                answer = answer[:-len(da1)]
            cells.append(repr(answer)[2:-1].replace("\\x1b", "ESC").replace("|", "\\|") or "-")
        shown = repr(da1)[2:-1].replace("\\x1b", "ESC") or "-"
        print(f"| {r['case']} | {shown} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
