#!/usr/bin/python3
"""The table of glimmer in every emulator case: runs emulator-test.py for each (several at once,
each on its own X server) on raster states recorded once, then bench/emulator-measure.py for the
figures, and prints one Markdown row per case.

    terminal-table.py GLIMMER [PARALLEL]"""

import ast
import json
import os
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
MEASURE = os.path.join(HERE, "..", "..", "bench", "emulator-measure.py")
sys.path.insert(0, HERE)
from emulator_harness import CASES, record_states  # noqa: E402


def json_line(command, case):
    done = subprocess.run(command, capture_output=True, text=True)
    for line in done.stdout.splitlines():
        if line.startswith("{"):
            return json.loads(line)
    return {"case": case, "problems": [done.stdout.strip() + done.stderr.strip()[-300:]]}


def run(case, glimmer, states):
    checked = json_line([os.path.join(HERE, "emulator-test.py"), case, glimmer, "--states", states], case)
    measured = json_line([MEASURE, case, glimmer], case)
    problems = checked.get("problems", []) + measured.get("problems", [])
    return {**measured, **checked, "problems": problems}


def mark(value):
    return "✔" if value else "✘"


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: terminal-table.py GLIMMER [PARALLEL]")
    glimmer = os.path.abspath(sys.argv[1])
    parallel = int(sys.argv[2]) if len(sys.argv) == 3 else 4
    with tempfile.TemporaryDirectory(prefix="glimmer-table-") as tmp:
        states = os.path.join(tmp, "states.npz")
        record_states(glimmer, states)
        with ThreadPoolExecutor(parallel) as pool:
            results = list(pool.map(lambda case: run(case, glimmer, states), CASES))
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
