#!/usr/bin/python3
"""Asks the terminal glimmer's questions and writes down what it answered, as the terminal wrote
it, for the table beside the code that reads the answers (platform/terminal/TerminalProbe.h).

    terminal-answers.py FILE"""

import os
import select
import sys
import termios
import time
import tty

QUESTIONS = [
    ("kitty query", b"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"),
    ("CSI 16 t", b"\x1b[16t"),
    ("CSI 14 t", b"\x1b[14t"),
    ("XTSMGRAPHICS", b"\x1b[?2;1S"),
    ("OSC 4;255", b"\x1b]4;255;?\x1b\\"),
]


def ask(terminal, question):
    """The bytes that came back for `question` followed by DA1, DA1's answer included."""
    os.write(terminal, question + b"\x1b[c")
    answer = b""
    deadline = time.monotonic() + 2.0
    while time.monotonic() < deadline:
        readable, _, _ = select.select([terminal], [], [], deadline - time.monotonic())
        if not readable:
            break
        answer += os.read(terminal, 4096)
        at = answer.rfind(b"\x1b[?")
        if at >= 0 and answer.endswith(b"c"):
            break
    return answer


def questions():
    """Inside GNU screen or tmux no kitty query: they take an APC string for the window's title,
    which the cases compare before and after glimmer."""
    inside_multiplexer = os.environ.get("STY") or os.environ.get("TMUX")
    return [(name, question) for name, question in QUESTIONS if not (inside_multiplexer and name == "kitty query")]


def main():
    terminal = os.open("/dev/tty", os.O_RDWR)
    found = termios.tcgetattr(terminal)
    tty.setraw(terminal)
    try:
        answers = {name: ask(terminal, question) for name, question in questions()}
    finally:
        termios.tcsetattr(terminal, termios.TCSAFLUSH, found)
    os.write(terminal, b"\r\x1b[2K")
    with open(sys.argv[1], "w") as file:
        for name, answer in answers.items():
            file.write(f"{name}\t{answer!r}\n")


if __name__ == "__main__":
    main()
