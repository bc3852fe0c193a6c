#!/usr/bin/env bash
# A full game update of a package of mixed game files (200 MiB unpacked by default) on loopback
# (not a test): the launcher's update handler under Wine (version request, download with one
# engine thread and its MD5 check, unpack) beside curl + md5sum + unzip run natively on the same
# package. Each is run RUNS times in turn (default 3); prints the median time of each step, the
# whole and their ratio, with the 1-minute load average of the runs.
#   bench/update_bench.sh [BUILD_DIR] [MIB] [BEFORE_BUILD_DIR]   (default build/win64, 200)
# With BEFORE_BUILD_DIR an older build's update_run runs beside this one, run for run in turn.
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
MIB=${2:-200}
BEFORE=${3:+$(cd "$3" && pwd)}
RUNS=${RUNS:-3}
. "$TOP/bench/update_common.sh"
EXE=$BUILD/bin/update_run.exe
[ -f "$EXE" ] || cmake --build "$BUILD" --target update_run
WORK=$BUILD/wine/d/bench-update   # d:\bench-update under Wine
SRV=$WORK/srv
mkdir -p "$SRV"
make_package "$SRV/package-$MIB.zip" "$MIB"
start_service "$SRV"
trap 'kill $SERVICE_PID 2>/dev/null || true' EXIT
write_answer "$SRV" "package-$MIB.zip"
echo "package: package-$MIB.zip, $(du -m "$SRV/package-$MIB.zip" | cut -f1) MiB compressed, $(unzip -Z1 "$SRV/package-$MIB.zip" | wc -l) entries"
rm -rf "$WORK/expected"
unzip -q "$SRV/package-$MIB.zip" -d "$WORK/expected"

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.3f", b-a}'; }
FIGURES=$(mktemp)

# ours TAG BUILD_DIR: one update run; records its steps from the states it reports (3 answered,
# 4 downloading, 9 unpacking) and its own start-to-result seconds.
ours() {
  local tag=$1 build=$2 work=$2/wine/d/bench-update
  mkdir -p "$work/srv"
  rm -rf "$work/game" "$work/2.0_2" "$work/hardConfig.ini"
  mkdir -p "$work/game"
  local ld start out wall
  ld=$(cut -d' ' -f1 /proc/loadavg)
  start=$(now)
  out=$("$build/wine-run" "$build/bin/update_run.exe" "http://127.0.0.1:$PORT/client/update" 'd:\bench-update\game\' \
        'd:\bench-update\hardConfig.ini' 1 2>"$work/states.txt" | tail -n 1)
  wall=$(since "$start")
  rm -f "$work/game/ver.ini"
  local same=identical
  diff -rq "$work/game" "$WORK/expected" >/dev/null || same=DIFFERENT
  python3 - "$tag" "$out" "$wall" "$ld" "$same" "$work/states.txt" >>"$FIGURES" <<'PY'
import re, sys
tag, out, wall, ld, same, states = sys.argv[1:7]
at = {}
for line in open(states, errors="replace"):
    m = re.match(r"state (\d+) at ([0-9.]+) s", line)
    if m:
        at.setdefault(int(m.group(1)), float(m.group(2)))
total = float(re.search(r"seconds=([0-9.]+)", out).group(1)) if "seconds=" in out else float("nan")
request = at.get(3, float("nan"))
download = at.get(9, float("nan")) - at.get(4, float("nan"))
unpack = total - at.get(9, float("nan"))
print(tag, request, download, unpack, total, wall, ld, same, out.split()[0] if out else "result=?")
PY
}

# The native tools on the same package, each step timed.
native() {
  local ld t0 t1 t2 t3 t4
  rm -rf "$WORK/native"; mkdir -p "$WORK/native"
  ld=$(cut -d' ' -f1 /proc/loadavg)
  t0=$(now)
  curl -s -o /dev/null "http://127.0.0.1:$PORT/client/update?game_id=bench&op_id=1&interior_version=1"
  t1=$(now)
  curl -s -o "$WORK/native/package.zip" "http://127.0.0.1:$PORT/package-$MIB.zip"
  t2=$(now)
  md5sum "$WORK/native/package.zip" >/dev/null
  t3=$(now)
  unzip -q -o "$WORK/native/package.zip" -d "$WORK/native/game"
  t4=$(now)
  local same=identical
  diff -rq "$WORK/native/game" "$WORK/expected" >/dev/null || same=DIFFERENT
  awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v e="$t4" -v l="$ld" -v s="$same" \
    'BEGIN{printf "native %.3f %.3f %.3f %.3f %.3f %s %s result=0 md5sum=%.3f\n", b-a, c-b, e-d, e-a, e-a, l, s, d-c}' >>"$FIGURES"
  rm -rf "$WORK/native"
}

for i in $(seq "$RUNS"); do
  echo "round $i of $RUNS ..."
  [ -n "$BEFORE" ] && ours before "$BEFORE"
  ours after "$BUILD"
  native
done

python3 - "$FIGURES" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    p = line.split()
    rows.setdefault(p[0], []).append(p)
def med(tag, i):
    return statistics.median(float(r[i]) for r in rows[tag])
print()
print("Whole update of the package (loopback; median of %d runs; seconds; load = 1-minute load average)" %
      len(rows["native"]))
print("%-34s | %8s | %14s | %7s | %7s | %7s | %5s | %s" %
      ("run", "request", "download+MD5", "unpack", "total", "wall", "load", "game folder"))
print("-" * 110)
names = {"before": "update handler, Wine (before)", "after": "update handler, Wine",
         "native": "curl + md5sum + unzip, native"}
for tag in ("before", "after", "native"):
    if tag not in rows:
        continue
    same = "identical" if all(r[7] == "identical" for r in rows[tag]) else "DIFFERENT"
    dl = med(tag, 2)
    extra = ""
    if tag == "native":
        md5 = statistics.median(float(r[9].split("=")[1]) for r in rows[tag])
        extra = "  (curl %.3f + md5sum %.3f)" % (dl, md5)
        dl += md5
    print("%-34s | %8.3f | %14.3f | %7.3f | %7.3f | %7.3f | %5.1f | %s%s" %
          (names[tag], med(tag, 1), dl, med(tag, 3), med(tag, 4), med(tag, 5), med(tag, 6), same, extra))
nat = med("native", 4)
for tag in ("before", "after"):
    if tag in rows:
        print("ratio %-8s update run / native tools: %.2f (goal <= 1.5); including Wine start-up: %.2f" %
              (tag, med(tag, 4) / nat, med(tag, 5) / nat))
PY
rm -f "$FIGURES"
rm -rf "$WORK/game"
