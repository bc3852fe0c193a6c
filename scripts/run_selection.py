#!/usr/bin/env python3
"""Which tests of a Windows tree each ctest run of scripts/test selects, and the check that every
test is selected by exactly one run of each route.

    run_selection.py options RUN        the run's ctest options, one a line (scripts/test reads them)
    run_selection.py check BUILD_DIR    every test of the tree, as ctest lists it, in exactly one
                                        run of each route; else the tests that are not, with their
                                        labels, and exit 1

A route is one way scripts/test runs a host's Windows tests: the i686 route (a host that runs
32-bit code: the shipped set, then the rest, on the 32-bit tree; also the emulator's route with
QV_TEST_EMU32=0, on the 64-bit tree) and the emulator's route with each QV_TEST_EMU32 (the 32-bit
run under the emulator beside the 64-bit run). Both trees list the same tests, so one tree's list
serves every route. ctest itself selects (--show-only with each run's options and listing), so
what is checked is what the runs take. The set-up and clean-up tests of fixtures are left out:
ctest adds them to every run that needs them.
"""
import json
import os
import subprocess
import sys
import tempfile

SHIPPED = "shipped_programs"
NO_EMULATOR = "no_emulator"

# Each run: its ctest options and whether it lists only the shipped set's programs
# (QV_CTEST_SHIPPED_ONLY=1, cmake/QvTesting.cmake).
RUNS = {
    # The tree that runs here, split: its shipped set as soon as that is built, the rest after.
    "shipped": (["-L", SHIPPED], True),
    "rest": (["-LE", SHIPPED], False),
    # The emulator's route. The 32-bit run under the emulator takes no test labelled no_emulator;
    # the 64-bit run beside it takes what that leaves.
    "emu32-shipped": (["-LE", NO_EMULATOR, "-L", SHIPPED], True),
    "win64-beside-shipped": (["-LE", SHIPPED], False),
    "emu32-all": (["-LE", NO_EMULATOR], False),
    "win64-beside-all": (["-L", NO_EMULATOR], False),
}
ROUTES = {
    "i686 (and the emulator's with QV_TEST_EMU32=0)": ("shipped", "rest"),
    "emulator, QV_TEST_EMU32=shipped": ("emu32-shipped", "win64-beside-shipped"),
    "emulator, QV_TEST_EMU32=all": ("emu32-all", "win64-beside-all"),
}


def listed_tests(build, shipped_only, options=()):
    """The tests ctest lists in the tree with these options: name, labels, fixtures, locks."""
    env = dict(os.environ)
    if shipped_only:
        env["QV_CTEST_SHIPPED_ONLY"] = "1"
    else:
        env.pop("QV_CTEST_SHIPPED_ONLY", None)
    # ctest writes its log (Testing/Temporary/LastTest.log) even when it only lists: listed from a
    # folder of its own that names the tree, it leaves the log of a run of the tree as it is.
    with tempfile.TemporaryDirectory() as view:
        with open(os.path.join(view, "CTestTestfile.cmake"), "w") as f:
            f.write("subdirs([==[%s]==])\n" % os.path.abspath(build))
        out = subprocess.run(["ctest", "--test-dir", view, "--show-only=json-v1"] + list(options), env=env,
                             check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    tests = []
    for t in json.loads(out).get("tests", []):
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        tests.append({"name": t["name"], "labels": props.get("LABELS") or [],
                      "requires": props.get("FIXTURES_REQUIRED") or [],
                      "sets_up": props.get("FIXTURES_SETUP") or [],
                      "cleans_up": props.get("FIXTURES_CLEANUP") or [],
                      # A Wine session of its own (a lane) counts as a lock: two runs would hand
                      # out the same lanes.
                      "locks": (props.get("RESOURCE_LOCK") or []) +
                               (["wine_session"] if props.get("RESOURCE_GROUPS") else [])})
    return tests


def selection_faults(build, routes=None, runs=None):
    """Lines naming each test that a route's runs select not exactly once."""
    routes, runs = routes or ROUTES, runs or RUNS
    every = [t for t in listed_tests(build, False) if not (t["sets_up"] or t["cleans_up"])]
    taken = {}
    for name in {r for route in routes.values() for r in route}:
        options, shipped_only = runs[name]
        taken[name] = {t["name"] for t in listed_tests(build, shipped_only, options)}
    faults = []
    for route, route_runs in routes.items():
        for t in every:
            by = [r for r in route_runs if t["name"] in taken[r]]
            if len(by) != 1:
                faults.append("%s: %s (labels: %s) on the route %s" % (
                    "selected by no run" if not by else "selected by %d runs (%s)" % (len(by), ", ".join(by)),
                    t["name"], ", ".join(t["labels"]) or "none", route))
    return faults


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("options", "check") or \
            (sys.argv[1] == "options" and sys.argv[2] not in RUNS):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if sys.argv[1] == "options":
        print("\n".join(RUNS[sys.argv[2]][0]))
        return 0
    faults = selection_faults(sys.argv[2])
    for line in faults:
        print(line)
    if faults:
        print("%d tests are not run exactly once on a route: see their labels (cmake/QvTesting.cmake)" % len(faults))
        return 1
    print("every test of %s is selected by exactly one run of each route" % sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
