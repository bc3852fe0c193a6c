#!/usr/bin/env python3
"""The tests of one ctest run (its output, as ctest printed it with --repeat until-pass:N) that
passed only on a later try: one name a line, in the order they first started.

    retried-tests.py CTEST_OUTPUT

ctest counts such a test as passed; its first failure is only in the output. A test tried again
is one that ctest started more than once ("Start N: name" lines); it passed when its last result
line says so and ctest's closing list of failed tests does not name it. A test's own output (shown
with --output-on-failure) never comes after its last result nor after the closing list.
"""
import re
import sys

START = re.compile(r"^\s*Start\s+(\d+): (.*?)\s*$")
# "12/40 Test #7: name ....   Passed    0.12 sec" (the last try: no count in front)
RESULT = re.compile(r"^\s*(?:\d+/\d+\s+)?Test\s+#(\d+): .*?(\s{2,}Passed|\*\*\*\S.*?)\s+[\d.]+ sec\s*$")
FAILED_LIST = re.compile(r"^The following tests FAILED:\s*$")
FAILED_ENTRY = re.compile(r"^\s+(\d+) - ")


def retried(lines):
    names, starts, passed, failed = {}, {}, {}, set()
    closing = False
    for line in lines:
        line = line.rstrip("\r\n")
        if closing:
            m = FAILED_ENTRY.match(line)
            if m:
                failed.add(m.group(1))
                continue
            if line.strip():
                closing = False
        if FAILED_LIST.match(line):
            closing = True
            continue
        m = START.match(line)
        if m:
            names.setdefault(m.group(1), m.group(2))
            starts[m.group(1)] = starts.get(m.group(1), 0) + 1
            continue
        m = RESULT.match(line)
        if m:
            passed[m.group(1)] = m.group(2).strip() == "Passed"
    return [names[n] for n in names if starts[n] > 1 and passed.get(n) and n not in failed]


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        for name in retried(f):
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
