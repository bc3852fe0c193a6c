#!/usr/bin/env python3
"""Helper of scripts/demo: plays a channel's road (tests/roads) in the demo's Wine session and
writes the summary.

  demo.py playable --op-id N   exit 0 when op_id N has a road to play, else say so, exit 3
  demo.py play --op-id N --bin B --tool T --drive D --port P --artifacts A --steps S
               [--init-json J | --init-dat F]

"play" runs in a prepared Wine prefix (WINEPREFIX, QV_WINE and DISPLAY set): it lays out the
install below the drive D, starts the partner's doubles, runs the launcher twice (the first run
updates the game, the second finds it current), takes a screenshot while the update runs, and
prints the summary with each check passed or failed. Exit 0 when every check passed.
"""

import argparse
import os
import shlex
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests"))
import roads  # noqa: E402
from common import (Check, Services, Wine, lay_out, newest_log, own_init_dat_refusal, read_text,  # noqa: E402
                    tool_decoder, win_path)

PACKAGE_MIB = 6
PACKAGE_RATE = 512 * 1024  # bytes per second and connection: the update lasts a few seconds
LAUNCHER_LIMIT = 300


def playable(a):
    if roads.road_for(a.op_id, a.variant) is not None:
        return 0
    if a.variant and roads.road_for(a.op_id) is not None:
        print("demo: op_id %s has no variant %s" % (a.op_id, a.variant))
        return 2
    print("demo: op_id %s has no road to play (the roads: %s)" % (a.op_id, ", ".join(roads.built_op_ids())))
    return 3


def screenshot_when_downloading(services, package_path, shot, stop):
    """Waits for the package download to begin, then takes a screenshot of the display."""
    deadline = time.monotonic() + 240
    while time.monotonic() < deadline and not stop.is_set():
        try:
            if any(r["method"] == "GET" for r in services.records(package_path[len(services.prefix) + 1:])):
                time.sleep(1.5)
                xwd = subprocess.Popen(["xwd", "-root", "-silent", "-display", os.environ.get("DISPLAY", "")],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                subprocess.run(["convert", "xwd:-", "png:" + shot], stdin=xwd.stdout, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
                xwd.wait(10)
                return
        except (OSError, subprocess.SubprocessError):
            return
        stop.wait(0.2)


def play(a):
    road = roads.road_for(a.op_id, a.variant)
    if road is None:
        return playable(a)
    drive = os.path.abspath(a.drive)
    services = Services(a.port, "/demo")
    # The prefix maps d: to the drive and b: to the folder of the programs' folder.
    wine = Wine(shlex.split(os.environ.get("QV_WINE", "wine")), drive, other_drives={"b": os.path.dirname(os.path.abspath(a.bin))})
    inst = os.path.join(drive, "install-%s-%s" % (road.op_id, time.strftime("%Y%m%d-%H%M%S")))
    os.makedirs(a.artifacts, exist_ok=True)
    shot = os.path.join(a.artifacts, "launcher-mid-update-%s.png" % time.strftime("%Y%m%d-%H%M%S"))
    steps = []

    def step(name, fn):
        print("\n== %s" % name, flush=True)
        t = time.monotonic()
        try:
            value = fn()
            steps.append((name, time.monotonic() - t, "ok"))
            return value
        except Exception as e:  # the summary still follows
            steps.append((name, time.monotonic() - t, "failed (%s)" % e))
            print("failed: %s" % e)
            return None

    def encode(plain, out):
        # The tool of the tree that plays the demo, a Windows program: its key is the launcher's.
        if a.tool.lower().endswith(".exe"):
            rc = wine.run(a.tool, ["encode", win_path(plain, drive), win_path(out, drive)], 120)
            if rc != 0:
                raise RuntimeError("initdat_tool failed (%s)" % rc)
        else:
            subprocess.run([a.tool, "encode", plain, out], check=True, stdout=subprocess.DEVNULL)

    if a.init_dat:
        refusal = own_init_dat_refusal(a.init_dat, tool_decoder(a.tool, wine, drive), scratch=drive)
        if refusal:
            print("scripts/demo: %s" % refusal, file=sys.stderr)
            return 2

    state = step("demo install of op_id %s (older game version)" % road.op_id, lambda: lay_out(
        road, inst, a.bin, services, encode, a.init_json, a.init_dat, PACKAGE_MIB, PACKAGE_RATE))
    if state is None:
        return summary(a, road, steps, None, [])
    print("install: %s" % inst)
    run = dict(state, services=services, wine=wine, bin=a.bin, drive=drive, install_win=win_path(inst, drive))
    results = []
    try:
        up = step("partner doubles", lambda: road.start_doubles(run))
        doubles = Check("partner doubles started", up)
        # A road may name its own two runs (an edition whose documented start-up fails).
        runs = getattr(road, "runs", (("run 1: update, then the game", True),
                                      ("run 2: game current, straight to the game", False)))
        for i, (name, updates) in enumerate(runs):
            stop = threading.Event()
            shooter = None
            if i == 0 and os.environ.get("DISPLAY"):
                shooter = threading.Thread(target=screenshot_when_downloading,
                                           args=(services, state["package_path"], shot, stop), daemon=True)
                shooter.start()

            def launch():
                road.before_run(run)
                mark = len(services.records())
                t = time.monotonic()
                status = wine.run(*road.launcher_command(run), timeout=LAUNCHER_LIMIT)
                road.settle(run)
                print("exit status %s after %.0f s" % (status, time.monotonic() - t))
                checks = ([doubles] if i == 0 else []) + road.checks(run, {"exit": status},
                                                                     services.records()[mark:], updates)
                return {"name": name, "seconds": time.monotonic() - t, "checks": checks, "log": newest_log(inst)}

            result = step(name, launch)
            stop.set()
            if shooter:
                shooter.join(70)
            results.append(result or {"name": name, "seconds": 0, "log": "",
                                      "checks": [Check("launcher run", False, "the run did not complete")]})
    finally:
        road.stop_doubles(run)
    return summary(a, road, steps, state, results, shot if os.path.exists(shot) else "")


def summary(a, road, steps, state, results, shot=""):
    print("\n================ demo summary: op_id %s (%s) ================" % (road.op_id, road.name))
    print("steps:")
    rows = []
    if a.steps and os.path.exists(a.steps):
        with open(a.steps) as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    rows += [(name, "%.0f" % secs, status) for name, secs, status in steps]
    for name, secs, status in rows:
        print("  %-58s %5ss  %s" % (name, secs, status))
    if state:
        print("init.dat: %s" % state["init_source"])
    checks = [Check(name, False, status) for name, _, status in rows if status != "ok"]
    for r in results:
        print("\n%s (%.0f s):" % (r["name"], r["seconds"]))
        for c in r["checks"]:
            print("  " + c.line())
        print("  launcher log: %s" % (r["log"] or "none written"))
        checks += r["checks"]
    if state:
        print("\ninstall: %s" % state["install"])
    print("screenshot mid-update: %s" % (shot or "none taken"))
    failed = [c for c in checks if not c.ok]
    print("\nresult: %s, %d passed, %d failed" % ("the road worked" if not failed and results else "FAILED",
                                                 len(checks) - len(failed), len(failed)))
    print("=" * 64)
    return 0 if results and not failed else 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = ap.add_subparsers(dest="cmd", required=True)
    b = sub.add_parser("playable")
    b.add_argument("--op-id", required=True)
    b.add_argument("--variant", default="")
    p = sub.add_parser("play")
    p.add_argument("--op-id", required=True)
    p.add_argument("--variant", default="")
    p.add_argument("--bin", required=True)
    p.add_argument("--tool", required=True)
    p.add_argument("--drive", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--steps")
    p.add_argument("--init-json")
    p.add_argument("--init-dat")
    a = ap.parse_args()
    return {"playable": playable, "play": play}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
