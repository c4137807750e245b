#!/usr/bin/python3
"""A slow link between a terminal and a program: every byte reaches the other side DELAY_MS after
it was sent, both ways, the way an SSH session across a continent carries it.

    slow-relay.py [--log FILE] [--rate BYTES_PER_S] DELAY_MS COMMAND [ARGUMENT]...

With --rate, each way carries at most that many bytes a second, in small pieces, and holds without
bound what waits for the line, as sshd does with what it has read of a program's terminal.

With --log, everything COMMAND writes is also kept in FILE (at DELAY_MS 0 the relay is only a
witness of what a program sends its terminal). COMMAND runs on a pseudo-terminal of its own, of the outer terminal's size (pixels included,
and again after every resize); the outer terminal is raw while it runs. Exits with COMMAND's
status once everything it wrote has been delivered."""

import collections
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


def copy_window_size(source, target):
    size = fcntl.ioctl(source, termios.TIOCGWINSZ, struct.pack("HHHH", 0, 0, 0, 0))
    fcntl.ioctl(target, termios.TIOCSWINSZ, size)


def main():
    arguments = sys.argv[1:]
    log = None
    if arguments[:1] == ["--log"] and len(arguments) >= 2:
        log = open(arguments[1], "wb")
        arguments = arguments[2:]
    rate = None
    if arguments[:1] == ["--rate"] and len(arguments) >= 2:
        rate = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) < 2:
        sys.exit("usage: slow-relay.py [--log FILE] [--rate BYTES_PER_S] DELAY_MS COMMAND [ARGUMENT]...")
    delay = int(arguments[0]) / 1000.0
    outer = sys.stdin.fileno()
    pid, master = pty.fork()
    if pid == 0:
        os.execvp(arguments[1], arguments[1:])
    copy_window_size(outer, master)
    signal.signal(signal.SIGWINCH, lambda *_: copy_window_size(outer, master))
    found = termios.tcgetattr(outer)
    tty.setraw(outer)
    # Bytes in flight, with the time each chunk may be delivered: (due, bytes).
    towards = {master: collections.deque(), sys.stdout.fileno(): collections.deque()}
    # When each way's line is free again, at the rate given.
    line_free = {master: 0.0, sys.stdout.fileno(): 0.0}
    piece = max(1, rate // 50) if rate else None

    def carry(target, data):
        due = time.monotonic() + delay
        if not rate:
            towards[target].append((due, data))
            return
        for start in range(0, len(data), piece):
            chunk = data[start:start + piece]
            line_free[target] = max(due, line_free[target]) + len(chunk) / rate
            towards[target].append((line_free[target], chunk))
    status = None
    outer_open = True
    try:
        while True:
            now = time.monotonic()
            for target, queue in towards.items():
                while queue and queue[0][0] <= now:
                    os.write(target, queue.popleft()[1])
            if status is not None and not towards[sys.stdout.fileno()]:
                break
            due = [queue[0][0] for queue in towards.values() if queue]
            timeout = max(0.0, min(due) - now) if due else None
            sources = ([outer] if outer_open else []) + ([master] if status is None else [])
            try:
                readable, _, _ = select.select(sources, [], [], timeout)
            except InterruptedError:
                continue
            for source in readable:
                try:
                    data = os.read(source, 65536)
                except OSError:
                    data = b""
                if source == master and not data:
                    _, status = os.waitpid(pid, 0)
                    continue
                if not data:
                    outer_open = False
                    continue
                target = master if source == outer else sys.stdout.fileno()
                if log and source == master:
                    log.write(data)
                carry(target, data)
    finally:
        termios.tcsetattr(outer, termios.TCSAFLUSH, found)
        if log:
            log.close()
    sys.exit(os.waitstatus_to_exitcode(status))


if __name__ == "__main__":
    main()
