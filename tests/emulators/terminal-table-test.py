#!/usr/bin/python3
"""terminal-table.py ends what its cases leave running: a tmux server that has forked away from
the process that started it, with a program still running in its pane, as the tmux case leaves
cbonsai --live behind. Exits 77 (skipped) without tmux, or without the numpy the table needs."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def load_table():
    found = importlib.util.spec_from_file_location("terminal_table", os.path.join(HERE, "terminal-table.py"))
    table = importlib.util.module_from_spec(found)
    found.loader.exec_module(table)
    return table


def running(pid):
    try:
        with open(f"/proc/{pid}/stat") as file:
            stat = file.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] != "Z"


def main():
    if not shutil.which("tmux"):
        print("SKIPPED: tmux is not installed (scripts/install-deps.sh --tests installs it)")
        return 77
    try:
        import numpy  # noqa: F401  the table's harness needs it
    except ImportError:
        print("SKIPPED: python3 with numpy is not installed (scripts/install-deps.sh --tests installs it)")
        return 77
    table = load_table()
    table.adopt_orphans()
    with tempfile.TemporaryDirectory(prefix="glimmer-table-test-") as tmp:
        tmux = ["tmux", "-S", os.path.join(tmp, "socket"), "-f", "/dev/null"]
        # Started through a shell that ends at once, as the emulator that started it ends.
        subprocess.run(["sh", "-c", " ".join(tmux) + " new-session -d 'sleep 600'"], check=True)
        shown = subprocess.run(tmux + ["display-message", "-p", "#{pid} #{pane_pid}"], check=True,
                               capture_output=True, text=True).stdout.split()
        server, pane = (int(pid) for pid in shown)
        if server not in table.descendants():
            print(f"FAILED: the tmux server {server} was not adopted")
            return 1
        table.end_descendants()
        left = [pid for pid in (server, pane) if running(pid)]
        for pid in left:
            os.kill(pid, 9)
        if left:
            print(f"FAILED: still running after the table's end: {left} (server {server}, pane {pane})")
            return 1
    print("PASSED: the tmux server and its pane ended with the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
