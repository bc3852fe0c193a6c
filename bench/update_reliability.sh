#!/usr/bin/env bash
# Reliability of the game update against a killed launcher (not a test). Ten rounds, in turn
# during the download and during the unpack: from a clean game folder the update starts, is
# killed at a random moment of that phase, and is started again until it ends. Every round the
# game folder must end byte-identical to the package. Prints per round where the kill landed and
# the bytes downloaded again (bytes the server sent beyond the package size), and the totals.
#   bench/update_reliability.sh [BUILD_DIR] [MIB] [RATE]   (default build/win64, 40 MiB, 20 MiB/s;
#   UNPACK_WINDOW=seconds bounds the random moment after the unpack begins, default 0.4)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
MIB=${2:-40}
export UPDATE_SERVER_RATE=${3:-20971520}
# The run's states are read as they come and the run is killed by its process id.
export QV_WINE_RUN_DIRECT=1
. "$TOP/bench/update_common.sh"
EXE=$BUILD/bin/update_run.exe
[ -f "$EXE" ] || cmake --build "$BUILD" --target update_run
WORK=$BUILD/wine/d/bench-reliab   # d:\bench-reliab under Wine
SRV=$WORK/srv
mkdir -p "$SRV"
make_package "$SRV/package-$MIB.zip" "$MIB"
rm -rf "$WORK/expected"
unzip -q "$SRV/package-$MIB.zip" -d "$WORK/expected"
start_service "$SRV"
trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
write_answer "$SRV" "package-$MIB.zip"

python3 - "$BUILD/wine-run" "$EXE" "$PORT" "$WORK" "$SRV/package-$MIB.zip" <<'PY'
import filecmp, os, random, shutil, signal, subprocess, sys, threading, time
wine_run, exe, port, work, package = sys.argv[1:6]
size = os.path.getsize(package)
sent_log = os.path.join(work, "srv", "sent.log")
args = [wine_run, exe, "http://127.0.0.1:%s/client/update" % port, "d:\\bench-reliab\\game\\",
        "d:\\bench-reliab\\hardConfig.ini", "1"]
rng = random.Random()

def sent_bytes():
    total = 0
    if os.path.exists(sent_log):
        for line in open(sent_log):
            parts = line.split()
            if parts and parts[0] == "GET" and parts[1].endswith(".zip"):
                total += int(parts[-1])
    return total

def run(kill_state=None, window=0.0):
    """Runs one update; with kill_state, kills it a random time (up to window s) after that state."""
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    killed = [False]
    result = None
    for line in p.stdout:
        line = line.strip()
        if line.startswith("result="):
            result = line
        if kill_state and line == "state %d" % kill_state and not killed[0]:
            delay = rng.uniform(0.05, window)
            def kill():
                time.sleep(delay)
                if p.poll() is None:
                    os.kill(p.pid, signal.SIGKILL)   # this run's own process, by its id
                    killed[0] = True
            threading.Thread(target=kill, daemon=True).start()
    p.wait()
    return killed[0], result

def same_tree(a, b):
    cmp = filecmp.dircmp(a, b)
    if cmp.left_only or cmp.right_only or cmp.funny_files:
        return False
    _, mismatch, errors = filecmp.cmpfiles(a, b, cmp.common_files, shallow=False)
    return not mismatch and not errors and all(same_tree(os.path.join(a, d), os.path.join(b, d)) for d in cmp.common_dirs)

download_window = size / float(os.environ["UPDATE_SERVER_RATE"])
unpack_window = float(os.environ.get("UNPACK_WINDOW", "0.4"))
failures = 0
again_total = 0
for round_no in range(1, 11):
    phase, state, window = ("download", 4, download_window) if round_no % 2 else ("unpack", 9, unpack_window)
    for name in ("game", "2.0_2", "hardConfig.ini"):
        path = os.path.join(work, name)
        shutil.rmtree(path, ignore_errors=True) if os.path.isdir(path) else (os.path.exists(path) and os.remove(path))
    os.makedirs(os.path.join(work, "game"))
    before = sent_bytes()
    killed, _ = run(state, window)
    runs, result = 1, None
    while runs < 6:
        runs += 1
        _, result = run()
        if result and (result.startswith("result=0 ") or result.startswith("result=103 ")):
            break
    game = os.path.join(work, "game")
    if os.path.exists(os.path.join(game, "ver.ini")):
        os.remove(os.path.join(game, "ver.ini"))
    identical = same_tree(game, os.path.join(work, "expected"))
    again = sent_bytes() - before - size
    again_total += max(again, 0)
    failures += 0 if identical else 1
    print("round %2d: kill during %-8s %s, runs %d, %s, identical %s, downloaded again %d bytes"
          % (round_no, phase, "landed" if killed else "missed (run ended first)", runs, result, identical, again),
          flush=True)
print("rounds with a game folder not identical to the package: %d of 10" % failures)
print("bytes downloaded again: %d in all, %.1f MiB per round, package %d bytes"
      % (again_total, again_total / 10 / 1048576.0, size))
sys.exit(1 if failures else 0)
PY
