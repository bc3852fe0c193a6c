#!/usr/bin/env python3
"""End-to-end test of one channel's road under Wine: lays out an install of the channel in the
build tree's scratch drive against the shared loopback server (fixture "loopback"), starts the
partner's doubles, starts the launcher as the game loader starts it, and checks what the run left
behind (the road's checks: exit code, events, files, the launch JSON, ...).

    road_test.py --op-id 3833 --build BUILD_DIR [--variant NAME] [--keep]

Prints one line per check and ends with "N passed, N failed"; exits non-zero when a check fails.
The install and the files beside it are removed when every check passed, unless --keep.
"""
import argparse
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import roads  # noqa: E402
from common import (Check, Services, Wine, lay_out, newest_log, quoted_command_line, read_text,  # noqa: E402
                    road_secrets, secret_check, take_wine_lane, win_path)

LAUNCHER_LIMIT = 150  # seconds for one launcher run
TAIL_LINES = 40  # of each log, printed when a check failed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--op-id", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--variant", default="", help="a variant of the road (e.g. qr for op_id 3281)")
    ap.add_argument("--keep", action="store_true")
    a = ap.parse_args()

    road = roads.road_for(a.op_id, a.variant)
    if road is None:
        print("op_id %s%s: no such road (built: %s)" % (a.op_id, " variant " + a.variant if a.variant else "",
                                                        ", ".join(roads.built_op_ids())))
        return 2
    build = os.path.abspath(a.build)
    drive = os.path.join(build, "wine", "d")
    with open(os.path.join(drive, "loopback.port")) as f:
        port = int(f.read())
    tag = "road-%s-%d" % (road.op_id, os.getpid())
    services = Services(port, "/" + tag)
    # The launcher's instance lock, the loader's session mutex, the crash monitor's pipe and the
    # page processes a hall ends are the Wine session's: the road runs in a session of its own.
    prefix = take_wine_lane(build)
    wine = Wine([os.path.join(build, "wine-run")], drive, map_program=False)
    bin_dir = os.path.join(build, "bin")
    inst = os.path.join(drive, tag)
    wine_output = inst + "-wine.txt"  # what Wine printed while the launcher ran

    def encode(plain, out):
        rc = wine.run(os.path.join(bin_dir, "initdat_tool.exe"),
                      ["encode", win_path(plain, drive), win_path(out, drive)], 60)
        if rc != 0 or not os.path.exists(out):
            raise RuntimeError("initdat_tool failed (%s)" % rc)

    t0 = time.monotonic()
    state = lay_out(road, inst, bin_dir, services, encode)
    # The launcher runs in the folder Wine maps as d: (the raw starter's working folder).
    run = dict(state, services=services, wine=wine, bin=bin_dir, drive=drive, install_win=win_path(inst, drive),
               wine_prefix=prefix,
               workdir=drive, wine_output=wine_output)
    checks = []
    try:
        checks.append(Check("partner doubles started", road.start_doubles(run)))
        road.before_run(run)
        mark = len(services.records())
        started = time.time()
        # As the partner writes it: every secret quoted inside its argument.
        program, args = road.launcher_command(run)
        line = quoted_command_line(args, road_secrets(road, run["init_config"]))
        # The path as Wine gives it to a program it starts: the drive letter in capitals.
        where = win_path(program, drive) if os.path.abspath(program).startswith(drive + os.sep) else \
            "b:\\" + os.path.relpath(program, build).replace("/", "\\")
        where = where[0].upper() + where[1:]
        status = wine.run(os.path.join(bin_dir, "qv_raw_start.exe"), [where, line],
                          timeout=LAUNCHER_LIMIT, output=wine_output)
        road.settle(run)
        recs = services.records()[mark:]
        checks += road.checks(run, {"exit": status}, recs, updates=True)
        checks.append(secret_check(road, run, started, recs))
    finally:
        road.stop_doubles(run)
    failed = [c for c in checks if not c.ok]
    print("road of op_id %s (%s), %.0f s, install %s" % (road.op_id, road.name, time.monotonic() - t0, inst))
    for c in checks:
        print("  " + c.line())
    if failed:
        # The end of what the launcher and the game logged: a CI run's only trace of the failure.
        for title, path in (("launcher log", newest_log(inst)),
                            ("game log", os.path.join(inst, "game", "demo_game_log.txt")),
                            ("Wine's output", wine_output)):
            print("%s: %s" % (title, path or "none"))
            for line in read_text(path).splitlines()[-TAIL_LINES:] if path else []:
                print("  | " + line)
    elif not a.keep:
        # The install and what lies beside it (the doubles' records, Wine's output).
        shutil.rmtree(inst, ignore_errors=True)
        for name in os.listdir(drive):
            if name.startswith(tag + "-"):
                path = os.path.join(drive, name)
                shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else os.remove(path)
    print("%d passed, %d failed" % (len(checks) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
