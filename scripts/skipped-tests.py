#!/usr/bin/env python3
"""Lists the tests a ctest run skipped, each with the reason it gave, from the JUnit reports of
`ctest --output-junit`:

    scripts/skipped-tests.py NAME=REPORT.xml ...

NAME is what the run is called in the list (dev, asan, fuzz). A report that is missing (its run
never came) is passed over. A test says why in its output: a script's "SKIPPED: why" line,
GoogleTest's message under "file:line: Skipped"; without one, what ctest itself says.
"""

import re
import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path

SCRIPT_REASON = re.compile(r"^\s*skipped\s*:\s*(.+)$", re.IGNORECASE)
GTEST_SKIP_AT = re.compile(r":\s*Skipped\s*$")
GTEST_SUMMARY = re.compile(r"^\[\s+SKIPPED\s+\]")


def reason(output, ctest_says):
    lines = output.splitlines()
    for number, line in enumerate(lines):
        if GTEST_SKIP_AT.search(line) and not GTEST_SUMMARY.match(line):
            message = []
            for following in lines[number + 1:]:
                if GTEST_SUMMARY.match(following):
                    break
                if following.strip():
                    message.append(following.strip())
            if message:
                return " ".join(message)
    said = [match.group(1).strip() for match in map(SCRIPT_REASON.match, lines) if match]
    if said:
        return said[-1]
    last = next((line.strip() for line in reversed(lines) if line.strip()), "")
    if last.startswith(ctest_says):
        return last or "no reason given"
    return f"{ctest_says}: {last}" if last else ctest_says


def skipped_in(report):
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if case.get("status") == "notrun" and skipped is not None:
            output = case.findtext("system-out") or ""
            yield case.get("name"), reason(output, skipped.get("message", ""))


def main(arguments):
    listed = []
    for argument in arguments:
        name, _, report = argument.partition("=")
        if not report:
            print(f"skipped-tests.py: {argument} is not NAME=REPORT.xml", file=sys.stderr)
            return 2
        if Path(report).is_file():
            listed += [(name, test, why) for test, why in skipped_in(report)]
    if not listed:
        print("No test was skipped.")
        return 0
    print(f"Skipped, {len(listed)} in all:")
    width = max(len(name) for name, _, _ in listed)
    for name, test, why in listed:
        print(f"  {name:<{width}}  {test}: {why}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
