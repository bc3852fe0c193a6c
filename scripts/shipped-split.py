#!/usr/bin/env python3
"""What the test run of a Windows tree's shipped set shares with the run of its other tests.

scripts/test runs the tests labelled shipped_programs as soon as their programs are built, and the
other tests of the tree in a second ctest run once the rest is built. Two ctest runs do not see each
other's fixtures or locks, so this reads both from ctest:
  shipped-split.py fixtures BUILD_DIR          the fixtures the shipped set's tests require, joined
                                               by '|'
  shipped-split.py fixture-tests BUILD_DIR     their set-up and clean-up tests, as a regex
  shipped-split.py fixture-cleanups BUILD_DIR  their clean-up tests, as a regex
  shipped-split.py apart BUILD_DIR             the tests outside the shipped set that hold a lock a
                                               test of the set holds, as a regex: they run after
                                               the set's run has ended
Each prints nothing when there are none. The shipped set is listed as its run lists it
(QV_CTEST_SHIPPED_ONLY).
"""
import sys

from run_selection import SHIPPED, listed_tests


def as_regex(names, whole):
    # Test and fixture names hold letters, digits and '_', '-', '/' and '.': only '.' means more in
    # a regular expression.
    names = [n.replace(".", "\\.") for n in sorted(set(names))]
    if not names:
        return ""
    return "|".join("^%s$" % n if whole else n for n in names)


MODES = ("fixtures", "fixture-tests", "fixture-cleanups", "apart")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in MODES:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    what, build = sys.argv[1], sys.argv[2]
    if what == "apart":
        tests = listed_tests(build, False)
        held = {lock for t in tests if SHIPPED in t["labels"] for lock in t["locks"]}
        print(as_regex([t["name"] for t in tests
                        if SHIPPED not in t["labels"] and held.intersection(t["locks"])], whole=True))
        return 0
    tests = listed_tests(build, True)
    fixtures = {f for t in tests if SHIPPED in t["labels"] for f in t["requires"]}
    if what == "fixtures":
        print(as_regex(fixtures, whole=False))
        return 0
    kinds = ("cleans_up",) if what == "fixture-cleanups" else ("sets_up", "cleans_up")
    print(as_regex([t["name"] for t in tests for k in kinds if fixtures.intersection(t[k])], whole=True))
    return 0


if __name__ == "__main__":
    sys.exit(main())
