#!/usr/bin/env bash
# A full game update on loopback (not a test): the launcher's update handler under Wine (version
# request, download with one engine thread and its MD5 check, unpack, moves into the game folder)
# beside curl + md5sum + unzip run natively on the same package. Each is run RUNS times in turn
# (default 3); prints the median time of each step, the whole and their ratio, with the 1-minute
# load average of the runs.
#   bench/update_bench.sh [--shape SHAPE] [BUILD_DIR] [MIB] [BEFORE]   (default build/win64)
# BUILD_DIR is a 64-bit or a 32-bit tree; a 32-bit one on a host that runs 64-bit code only is run
# inside scripts/emu-i386.sh run (its figures are then the emulator's, and say so).
# Shapes:
#   mixed            a full package of mixed game files, MIB unpacked (default 200), into an empty folder
#   small-full       a full package of FILES small files (0.25-8 KiB; FILES default 20000) into an
#                    empty folder
#   small-increment  an increment replacing every file of a game of FILES small files (installed
#                    natively and written to disk before the run, as a game installed earlier)
#   many-folders-full, many-folders-increment
#                    the two above with the small files spread over FOLDERS folders (default 5000,
#                    four files each: a folder per item, map or locale) in place of 100
# With BEFORE (an older build tree, or an older update_run program kept in BUILD_DIR's bin folder)
# the older program runs beside this one, run for run in turn.
# With --flushes this build also runs without writing anything of the install through to the disk
# (the unpacked files, the staged ones, the journal), run for run in turn: the flushes' share of
# the install (from the unpack's start to the result) and of the whole. Each run also prints the
# flushes of the staged files and the journal (the unpack's own are in its time): their count and
# the seconds spent in them, added over the four threads that flush the staged files.
#   FILES=45 bench/update_bench.sh --shape small-increment --flushes    (a small increment)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
SHAPE=mixed
FLUSHES=""
while [ $# -gt 0 ]; do
  case $1 in
    --shape) SHAPE=$2; shift 2 ;;
    --flushes) FLUSHES=1; shift ;;
    *) break ;;
  esac
done
case $SHAPE in
  mixed | small-full | small-increment) FOLDERS=100 ;;
  many-folders-full | many-folders-increment) FOLDERS=${FOLDERS:-5000} ;;
  *) echo "unknown shape $SHAPE (mixed, small-full, small-increment, many-folders-full, many-folders-increment)" >&2
     exit 2 ;;
esac
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
MIB=${2:-200}
BEFORE=""
BEFORE_EXE=""
if [ -f "${3:-}" ]; then
  BEFORE_EXE=$(realpath "$3")
  BEFORE=$BUILD
elif [ -n "${3:-}" ]; then
  BEFORE=$(cd "$3" && pwd)
fi
RUNS=${RUNS:-3}
FILES=${FILES:-20000}
. "$TOP/bench/update_common.sh"
EXE=$BUILD/bin/update_run.exe
[ -f "$EXE" ] || cmake --build "$BUILD" --target update_run
WORK=$BUILD/wine/d/bench-update   # d:\bench-update under Wine
SRV=$WORK/srv
mkdir -p "$SRV"
case $SHAPE in
  mixed)
    PACKAGE=package-$MIB.zip
    make_package "$SRV/$PACKAGE" "$MIB" ;;
  *)
    # The 100-folder packages keep their names of before.
    STEM=small-$FILES
    [ "$FOLDERS" = 100 ] || STEM=small-$FILES-in-$FOLDERS
    PACKAGE=$STEM-v2.zip
    make_small_package "$SRV/$PACKAGE" "$FILES" 2 "$FOLDERS"
    case $SHAPE in *increment) make_small_package "$SRV/$STEM-v1.zip" "$FILES" 1 "$FOLDERS" ;; esac ;;
esac
start_service "$SRV"
trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
INCREMENT=""
case $SHAPE in *increment) INCREMENT=1 ;; esac
if [ -n "$INCREMENT" ]; then
  write_increment_answer "$SRV" "$PACKAGE"
else
  write_answer "$SRV" "$PACKAGE"
fi
echo "shape $SHAPE: $PACKAGE, $(du -k "$SRV/$PACKAGE" | cut -f1) KiB compressed, $(unzip -Z1 "$SRV/$PACKAGE" | wc -l) entries," \
  "$(unzip -Zt "$SRV/$PACKAGE" | sed -E 's/.* ([0-9]+) bytes uncompressed.*/\1/') bytes unpacked"
rm -rf "$WORK/expected"
unzip -q "$SRV/$PACKAGE" -d "$WORK/expected"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.3f", b-a}'; }
FIGURES=$(mktemp)

# prepare_game FOLDER: the game folder before the update: empty, or for the increment version 1
# of the game, on disk (a game installed earlier is not in the write cache any more).
prepare_game() {
  rm -rf "$1"
  mkdir -p "$1"
  if [ -n "$INCREMENT" ]; then
    unzip -q "$SRV/$STEM-v1.zip" -d "$1"
    printf '[General]\r\nversion=1.0\r\nver_code=1\r\n' >"$1/ver.ini"
    sync -f "$1"
  fi
}

# ours TAG BUILD_DIR [unflushed]: one update run; records its steps from the states it reports
# (3 answered, 4 downloading, 9 unpacking), the first and the last move into the game folder, its
# flushes, its own start-to-result seconds (the result starts the game) and the clean-up after it.
ours() {
  local tag=$1 build=$2 work=$2/wine/d/bench-update game=game-$1-$RUN exe=$2/bin/update_run.exe
  [ "$tag" = before ] && [ -n "$BEFORE_EXE" ] && exe=$BEFORE_EXE
  mkdir -p "$work/srv"
  rm -rf "$work/2.0_2" "$work/hardConfig.ini"
  prepare_game "$work/$game"
  local ld start out wall
  # What an earlier run left unwritten (the native unzip syncs nothing) is not left to this run's
  # flushes, nor what an earlier run deleted: each run has a game folder of its own, all deleted
  # at the end. On a disk mounted with online discard the blocks a deletion frees are discarded
  # at the journal's commits, which this run's flushes wait for (the native unzip flushes
  # nothing): with each run's folders deleted before the next, the totals climbed from run to
  # run in one call (11.4, 23.5, 25.1 s on the 32-bit build).
  sync -f "$work"
  ld=$(cut -d' ' -f1 /proc/loadavg)
  start=$(now)
  out=$("$build/wine-run" "$exe" "http://127.0.0.1:$PORT/client/update" "d:\\bench-update\\$game\\" \
        'd:\bench-update\hardConfig.ini' 1 ${3:-} 2>"$work/states.txt" | tail -n 1)
  wall=$(since "$start")
  rm -f "$work/$game/ver.ini"
  local same=identical
  diff -rq "$work/$game" "$WORK/expected" >/dev/null || same=DIFFERENT
  python3 - "$tag" "$out" "$wall" "$ld" "$same" "$work/states.txt" >>"$FIGURES" <<'PY'
import re, sys
tag, out, wall, ld, same, states = sys.argv[1:7]
at, first, last, flushes, cleanup = {}, float("nan"), float("nan"), "0/0", float("nan")
for line in open(states, errors="replace"):
    m = re.match(r"clean-up after the result ([0-9.]+) s", line)
    if m:
        cleanup = float(m.group(1))
    m = re.match(r"flushes (\d+) in ([0-9.]+) s", line)
    if m:
        flushes = "%s/%s" % m.groups()
    m = re.match(r"state (\d+) at ([0-9.]+) s", line)
    if m:
        at.setdefault(int(m.group(1)), float(m.group(2)))
    m = re.match(r"moves \d+ from ([0-9.]+) to ([0-9.]+) s", line)
    if m:
        first, last = float(m.group(1)), float(m.group(2))
total = float(re.search(r"seconds=([0-9.]+)", out).group(1)) if "seconds=" in out else float("nan")
request = at.get(3, float("nan"))
download = at.get(9, float("nan")) - at.get(4, float("nan"))
unpack = first - at.get(9, float("nan"))
moves = last - first
after = total - last
print(tag, request, download, unpack, moves, after, total, wall, ld, same, out.split()[0] if out else "result=?",
      "flushes=" + flushes, "cleanup=%.3f" % cleanup)
PY
}

# The native tools on the same package, each step timed.
native() {
  local ld t0 t1 t2 t3 t4 dir=$WORK/native-$RUN
  rm -rf "$dir"
  mkdir -p "$dir"
  prepare_game "$dir/game"
  sync -f "$WORK"
  ld=$(cut -d' ' -f1 /proc/loadavg)
  t0=$(now)
  curl -s -o /dev/null "http://127.0.0.1:$PORT/client/update?game_id=bench&op_id=1&interior_version=1"
  t1=$(now)
  curl -s -o "$dir/package.zip" "http://127.0.0.1:$PORT/$PACKAGE"
  t2=$(now)
  md5sum "$dir/package.zip" >/dev/null
  t3=$(now)
  unzip -q -o "$dir/package.zip" -d "$dir/game"
  t4=$(now)
  rm -f "$dir/game/ver.ini"
  local same=identical
  diff -rq "$dir/game" "$WORK/expected" >/dev/null || same=DIFFERENT
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" -v l="$ld" -v s="$same" \
    'BEGIN{printf "native %.3f %.3f %.3f 0 0 %.3f %.3f %s %s result=0 md5sum=%.3f\n", b-a, c-b, e-d, e-a, e-a, l, s, d-c}' >>"$FIGURES"
}

# The runs' folders, kept until every run is done (see ours).
remove_runs() { rm -rf "$WORK"/game-* "$WORK"/native-* ${BEFORE:+"$BEFORE"/wine/d/bench-update/game-*}; }
remove_runs
trap 'kill $SERVICE_PID 2>/dev/null || true; remove_runs' EXIT
for RUN in $(seq "$RUNS"); do
  echo "round $RUN of $RUNS ..."
  if [ -n "$BEFORE" ]; then ours before "$BEFORE"; fi
  ours after "$BUILD"
  if [ -n "$FLUSHES" ]; then ours unflushed "$BUILD" unflushed; fi
  native
done

# Which build ran, and how: a 32-bit tree on a host without 32-bit code runs under the emulator.
ARCH=$(sed -n 's/.*--arch \([a-z0-9_]*\).*/\1/p' "$BUILD/wine-run")
ROUTE="wine64"
if [ "$ARCH" = i686 ]; then
  ROUTE="wine32"
  # (scripts/emu-i386.sh registers the emulator under this name)
  if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] || [ -n "${QV_UNDER_EMULATOR:-}" ]; then
    ROUTE="wine32 under the qemu-i386 emulator (emulated: not a real 32-bit host's figures)"
  fi
fi
echo
echo "build $BUILD ($ARCH), route $ROUTE${BEFORE_EXE:+; before: $BEFORE_EXE}"
python3 - "$FIGURES" "$SHAPE" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    p = line.split()
    rows.setdefault(p[0], []).append(p)
shape = sys.argv[2]
def med(tag, i):
    return statistics.median(float(r[i]) for r in rows[tag])
print()
print("Whole update, shape %s (loopback; median of %d runs; seconds; load = 1-minute load average)" %
      (shape, len(rows["native"])))
print("moves: from the first to the last move into the game folder; after: from the last move to the result,"
      " which starts the game (the clean-up of what went aside follows it, below)")
print("%-32s | %7s | %12s | %7s | %7s | %7s | %7s | %7s | %5s | %s" %
      ("run", "request", "download+MD5", "unpack", "moves", "after", "total", "wall", "load", "game folder"))
print("-" * 124)
names = {"before": "update handler, Wine (before)", "after": "update handler, Wine",
         "unflushed": "update handler, Wine, no flushes", "native": "curl + md5sum + unzip, native"}
tags = ("before", "after", "unflushed", "native")
for tag in tags:
    if tag not in rows:
        continue
    same = "identical" if all(r[9] == "identical" for r in rows[tag]) else "DIFFERENT"
    dl = med(tag, 2)
    extra = ""
    if tag == "native":
        md5 = statistics.median(float(r[11].split("=")[1]) for r in rows[tag])
        extra = "  (curl %.3f + md5sum %.3f)" % (dl, md5)
        dl += md5
        moves = after = "-"
    else:
        moves, after = "%7.3f" % med(tag, 4), "%7.3f" % med(tag, 5)
    print("%-32s | %7.3f | %12.3f | %7.3f | %7s | %7s | %7.3f | %7.3f | %5.1f | %s%s" %
          (names[tag], med(tag, 1), dl, med(tag, 3), moves, after, med(tag, 6), med(tag, 7), med(tag, 8), same, extra))
# Each run's total beside the median: on a shared machine one run can stand far from the others.
for tag in tags:
    if tag in rows:
        print("%-9s totals of the runs in turn: %s" % (tag, " ".join("%.3f" % float(r[6]) for r in rows[tag])))
def flushes(tag):
    counts = [r[11].split("=")[1].split("/") for r in rows[tag]]
    return int(counts[0][0]), statistics.median(float(c[1]) for c in counts)
for tag in ("before", "after"):
    n, s = flushes(tag) if tag in rows else (0, 0)
    if n > 0:
        print("%-9s flushes of the staged files and the journal: %d, %.3f s in them (added over threads)" % (tag, n, s))
for tag in ("before", "after", "unflushed"):
    if tag in rows and len(rows[tag][0]) > 12:
        print("%-9s clean-up after the result (the game starting meanwhile): %.3f s" %
              (tag, statistics.median(float(r[12].split("=")[1]) for r in rows[tag])))
def install(tag):  # from the unpack's start to the result
    return med(tag, 3) + med(tag, 4) + med(tag, 5)
if "unflushed" in rows:
    a, u = install("after"), install("unflushed")
    print("flushes' share: install (unpack to result) %.3f s against %.3f s without them: %.0f%% of it, x%.2f;"
          " whole update %.3f s against %.3f s: %.0f%%" %
          (a, u, 100 * (a - u) / a, a / u, med("after", 6), med("unflushed", 6),
           100 * (med("after", 6) - med("unflushed", 6)) / med("after", 6)))
nat = med("native", 6)
goal = {"mixed": "1.5", "small-full": "12", "many-folders-full": "10", "many-folders-increment": "10"}.get(shape)
for tag in ("before", "after", "unflushed"):
    if tag not in rows:
        continue
    print("ratio %-8s update run / native tools: %.2f%s; including Wine start-up: %.2f" %
          (tag, med(tag, 6) / nat, " (goal <= %s)" % goal if goal else "", med(tag, 7) / nat))
    if shape.endswith("increment"):
        print("      %-8s moves and what follows them / unpack: %.2f (goal <= 0.5)" %
              (tag, (med(tag, 4) + med(tag, 5)) / med(tag, 3)))
PY
rm -f "$FIGURES"
