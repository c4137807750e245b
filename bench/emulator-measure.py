#!/usr/bin/python3
"""What glimmer and a real terminal emulator cost while the tree twinkles in it, on the session of
the emulator cases (tests/emulators/emulator_harness.py): the time from start to the first picture
handed back (glimmer --passes 0), then over SECONDS of animation without screenshots glimmer's
processor time and bytes written per second and the emulator's processor time per second; and,
for comparison, the emulator's processor time while it shows cbonsai's live mode as long.

    bench/emulator-measure.py CASE GLIMMER [SECONDS]      (default 12)

Prints one line of figures as JSON. Exits 77 when the emulator is not installed, 1 when the
session failed."""

import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "emulators"))
from emulator_harness import CASES, Failure, Session, report, skip_unless_installed  # noqa: E402

# The animation runs this long before the measurement starts: the first whole picture is behind.
SETTLE_S = 2.0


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


def cpu_of(pids):
    return sum(cpu_ns(pid) for pid in pids)


def measure_glimmer(session, seconds, figures):
    session.start()
    session.go()
    status, first_ms = session.first_run()
    figures["first_frame_ms"] = round(first_ms)
    if status != "0":
        raise Failure(f"glimmer --passes 0 ended with {status}")
    program = session.animated_pid()
    time.sleep(SETTLE_S)
    emulator = [pid for pid in descendants(session.emulator.pid) if pid != program]
    start_cpu, start_written, start_emulator = cpu_ns(program), written_bytes(program), cpu_of(emulator)
    start = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - start
    figures["glimmer_cpu_ms_per_s"] = round((cpu_ns(program) - start_cpu) / 1e6 / elapsed, 2)
    figures["bytes_per_s"] = round((written_bytes(program) - start_written) / elapsed)
    figures["emulator_cpu_ms_per_s"] = round((cpu_of(emulator) - start_emulator) / 1e6 / elapsed, 1)
    status = session.end_animation()
    if status != "0":
        raise Failure(f"glimmer ended with {status}")


def measure_cbonsai(session, seconds, figures):
    """The emulator's CPU per second while it shows cbonsai's live mode."""
    cbonsai = shutil.which("cbonsai", path=os.environ.get("PATH", "") + ":/usr/games")
    if not cbonsai:
        figures["cbonsai_emulator_cpu_ms_per_s"] = None
        return
    emulator = subprocess.Popen(session.command([cbonsai, "--live", "--infinite"]), env=session.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        time.sleep(SETTLE_S)
        # The emulator and what it runs but cbonsai (dbus-run-session starts xfce4-terminal).
        pids = [pid for pid in descendants(emulator.pid) if command_of(pid) != "cbonsai"]
        start_cpu, start = cpu_of(pids), time.monotonic()
        time.sleep(seconds)
        figures["cbonsai_emulator_cpu_ms_per_s"] = round((cpu_of(pids) - start_cpu) / 1e6 / (time.monotonic() - start), 1)
    finally:
        os.killpg(emulator.pid, signal.SIGTERM)
        emulator.wait(10)


def main(arguments):
    if len(arguments) not in (2, 3) or arguments[0] not in CASES:
        sys.exit(f"usage: emulator-measure.py {{{'|'.join(CASES)}}} GLIMMER [SECONDS]")
    case_name, glimmer = arguments[0], os.path.abspath(arguments[1])
    seconds = float(arguments[2]) if len(arguments) == 3 else 12.0
    skip_unless_installed(case_name)
    figures = dict(case=case_name, mode=CASES[case_name]["mode"])
    problems = []
    with Session(case_name, glimmer) as session:
        try:
            measure_glimmer(session, seconds, figures)
            measure_cbonsai(session, seconds, figures)
        except Failure as failure:
            problems.append(str(failure))
    return report(case_name, session, figures, problems)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
