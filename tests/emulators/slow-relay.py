#!/usr/bin/python3
"""A slow link between a terminal and a program: every byte reaches the other side DELAY_MS after
it was sent, both ways, the way an SSH session across a continent carries it.

    slow-relay.py [--log FILE] [--rate BYTES_PER_S] [--hold BYTES] DELAY_MS COMMAND [ARGUMENT]...

With --rate, each way carries at most that many bytes a second, in small pieces (slow_line.Line),
and holds without bound what waits for the line, as sshd does with what it has read of a
program's terminal; with --hold too, at most BYTES wait, and the program's writes wait meanwhile,
as on a serial line (9600 baud is --rate 960).

With --log, everything COMMAND writes is also kept in FILE (at DELAY_MS 0 the relay is only a
witness of what a program sends its terminal). COMMAND runs on a pseudo-terminal of its own, of the
outer terminal's size (pixels included, and again after every resize); the outer terminal is raw
while it runs. Exits with COMMAND's status once everything it wrote has been delivered."""

import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time
import tty

from slow_line import Line

USAGE = "usage: slow-relay.py [--log FILE] [--rate BYTES_PER_S] [--hold BYTES] DELAY_MS COMMAND [ARGUMENT]..."


def copy_window_size(source, target):
    size = fcntl.ioctl(source, termios.TIOCGWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
    fcntl.ioctl(target, termios.TIOCSWINSZ, size)


def options(arguments):
    found = dict(log=None, rate=None, hold=None)
    while arguments[:1] and arguments[0] in ("--log", "--rate", "--hold") and len(arguments) >= 2:
        name = arguments[0][2:]
        found[name] = arguments[1] if name == "log" else int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) < 2 or not arguments[0].isdigit():
        sys.exit(USAGE)
    return found, int(arguments[0]) / 1000.0, arguments[1:]


def main():
    found, delay, command = options(sys.argv[1:])
    log = open(found["log"], "wb") if found["log"] else None
    outer, screen = sys.stdin.fileno(), sys.stdout.fileno()
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(command[0], command)
    copy_window_size(outer, master)
    signal.signal(signal.SIGWINCH, lambda *_: copy_window_size(outer, master))
    modes = termios.tcgetattr(outer)
    tty.setraw(outer)
    # Each way by where its bytes go: typed keys to the program, what it writes to the screen.
    lines = {master: Line(delay, found["rate"], found["hold"]), screen: Line(delay, found["rate"], found["hold"])}
    towards = {outer: master, master: screen}
    status = None
    outer_open = True
    try:
        while True:
            for target, line in lines.items():
                data = line.due()
                if data:
                    os.write(target, data)
            if status is not None and lines[screen].empty():
                break
            due = [line.next_due() for line in lines.values() if not line.empty()]
            timeout = max(0.0, min(due) - time.monotonic()) if due else None
            sources = ([outer] if outer_open else []) + ([master] if status is None else [])
            # A line that holds all it may is not read from: its sender waits, as on a serial line.
            sources = [source for source in sources if lines[towards[source]].room() != 0]
            try:
                readable, _, _ = select.select(sources, [], [], timeout)
            except InterruptedError:
                continue
            for source in readable:
                line = lines[towards[source]]
                try:
                    data = os.read(source, line.room() or 65536)
                except OSError:
                    data = b""
                if source == master and not data:
                    _, status = os.waitpid(pid, 0)
                    continue
                if not data:
                    outer_open = False
                    continue
                if log and source == master:
                    log.write(data)
                line.send(data)
    finally:
        termios.tcsetattr(outer, termios.TCSAFLUSH, modes)
        if log:
            log.close()
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
