#!/usr/bin/env python3
"""The tests of one ctest run (its output, as ctest printed it with --repeat until-pass:N) that
passed only on a later try: one name a line, in the order they first started.

    retried-tests.py CTEST_OUTPUT

ctest counts such a test as passed; its first failure is only in the output. A test tried again
is one that ctest started more than once ("Start N: name" lines); it passed when its last result
line says so and ctest's closing list of failed tests does not name it (scripts/ctest_outcomes.py).
"""
import sys

from ctest_outcomes import Outcomes


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        for name in Outcomes(f).retried():
            print(name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
