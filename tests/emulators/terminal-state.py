#!/usr/bin/python3
"""Asks the terminal, once a program has ended, whether it was handed back: the cursor at the
start of its line shows text (no string of the program's left open swallows it), the normal
screen is shown and the cursor visible (DECRQM, where the terminal answers it). Writes one
"name<TAB>value" a line to FILE; the text it wrote is erased again.

    terminal-state.py FILE

Values: text "shows" or "swallowed" (column: where the letters left the cursor, 3 when they showed
on a line the program left the cursor at the start of, as it found it); alternate-screen and cursor "set", "reset" or "unknown"
(the terminal did not say)."""

import os
import re
import select
import sys
import termios
import time
import tty

# Two letters, then where the cursor is: three columns on when they showed.
TEXT = b"ab"
QUESTIONS = TEXT + b"\x1b[6n\x1b[?1049$p\x1b[?25$p\x1b[c"
MODE_STATES = {b"1": "set", b"2": "reset", b"3": "set", b"4": "reset"}


def answers(terminal):
    os.write(terminal, QUESTIONS)
    answer = b""
    deadline = time.monotonic() + 5.0
    while time.monotonic() < deadline and not re.search(rb"\x1b\[\?[0-9;]*c", answer):
        readable, _, _ = select.select([terminal], [], [], deadline - time.monotonic())
        if not readable:
            break
        answer += os.read(terminal, 4096)
    return answer


def states(answer):
    position = re.search(rb"\x1b\[([0-9]+);([0-9]+)R", answer)
    column = position.group(2).decode() if position else "none"
    found = {"text": "shows" if column == "3" else "swallowed", "column": column, "answer": repr(answer)}
    for name, mode in (("alternate-screen", b"1049"), ("cursor", b"25")):
        reply = re.search(rb"\x1b\[\?" + mode + rb";([0-9])\$y", answer)
        found[name] = MODE_STATES.get(reply.group(1), "unknown") if reply else "unknown"
    return found


def main():
    terminal = os.open("/dev/tty", os.O_RDWR)
    modes = termios.tcgetattr(terminal)
    tty.setraw(terminal)
    try:
        found = states(answers(terminal))
    finally:
        termios.tcsetattr(terminal, termios.TCSAFLUSH, modes)
    os.write(terminal, b"\r\x1b[K")
    with open(sys.argv[1], "w") as file:
        for name, value in found.items():
            file.write(f"{name}\t{value}\n")


if __name__ == "__main__":
    main()
