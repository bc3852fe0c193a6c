#!/usr/bin/env python3
"""The tests that did not run: skipped (a GoogleTest GTEST_SKIP, a skip code) or disabled.

    skipped-tests.py run CTEST_OUTPUT [JUNIT]   one run's: "name: reason", one a line, in the
                                                order they started
    skipped-tests.py counted CTEST_OUTPUT       how many of one run's skipped themselves: ctest
                                                counts those in its total, as passed (a disabled
                                                test it leaves out)
    skipped-tests.py nowhere CTEST_OUTPUT...    of the tests these runs skipped, those that ran
                                                in none of them: one name a line

ctest counts a skipped test as passed in its percentage and names it only in its closing list
of tests that did not run; its reason is only in its output, which ctest shows for failures only:
the run's JUnit report (ctest --output-junit) holds it. The reason is the test's skip message
(GoogleTest prints it between "file:line: Skipped" and "[  SKIPPED ]"), else ctest's own word.
"""
import sys
import xml.etree.ElementTree as ElementTree

from ctest_outcomes import Outcomes

LONGEST_REASON = 300


def skip_message(output):
    lines, inside = [], False
    for line in output.splitlines():
        if line.startswith("[  SKIPPED ]"):
            break
        if inside and line.strip():
            lines.append(line.strip())
        if line.rstrip().endswith(": Skipped"):
            inside, lines = True, []
    text = " ".join(lines)
    return text if len(text) <= LONGEST_REASON else text[:LONGEST_REASON] + "..."


def junit_reasons(path):
    """name -> the skip message of each test the report shows as not run."""
    reasons = {}
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError):
        return reasons
    for case in cases:
        if case.get("status") not in ("notrun", "disabled"):
            continue
        out = case.find("system-out")
        message = skip_message(out.text or "") if out is not None else ""
        if message:
            reasons[case.get("name")] = message
    return reasons


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return Outcomes(f)


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else ""
    if what == "run" and len(sys.argv) in (3, 4):
        reasons = junit_reasons(sys.argv[3]) if len(sys.argv) == 4 else {}
        for name, word in read(sys.argv[2]).skipped():
            print("%s: %s" % (name, reasons.get(name) or word.lower()))
        return 0
    if what == "counted" and len(sys.argv) == 3:
        print(sum(1 for _, word in read(sys.argv[2]).skipped() if word == "Skipped"))
        return 0
    if what == "nowhere" and len(sys.argv) > 2:
        runs = [read(path) for path in sys.argv[2:]]
        ran = {name for run in runs for name in run.ran()}
        seen = set()
        for run in runs:
            for name, _ in run.skipped():
                if name not in ran and name not in seen:
                    seen.add(name)
                    print(name)
        return 0
    print(__doc__.strip(), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
