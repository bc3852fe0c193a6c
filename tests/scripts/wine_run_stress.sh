#!/usr/bin/env bash
# Starts a small Windows program through a tree's Wine wrapper (scripts/wine-run.sh) many times,
# several at once, as ctest -j starts test programs: in the tree's own prefix, its x11 prefix and
# its lanes, each start's wrapper traced step by step. A start that fails keeps its trace, output
# and exit status; the others leave nothing. Not part of any test run: a fault of one start in
# thousands needs tens of thousands of starts (10000 took about 5 minutes at 6 at once on a loaded
# 8-core host).
#   tests/scripts/wine_run_stress.sh BUILD_DIR ARCH [STARTS [AT_ONCE]]     ARCH: i686 or x86_64
# Takes the tree's Wine sessions as scripts/wine-ctest.sh does (starts them, ends them at its end):
# not beside a test run of the same tree. Exit status 1 when a start failed.
set -uo pipefail
HERE=$(cd "$(dirname "$0")/../../scripts" && pwd)
root=$(cd "$1" && pwd) || exit 2
arch=$2 starts=${3:-10000} at_once=${4:-6}
program=$root/bin/qv_sleeper.exe
[ -f "$program" ] || { echo "wine_run_stress: $program is not built" >&2; exit 2; }
# shellcheck source=../../scripts/wine-env.sh
. "$HERE/wine-env.sh"
kept=$root/wine/stress
rm -rf "$kept"
mkdir -p "$kept"
stop() {
  qv_wine_stop_all "$root"
  bash "$HERE/xvfb-fixture.sh" stop "$root/wine/d"
}
trap stop EXIT
# (A server left running would keep the sessions' set-up waiting for its end.)
stop
bash "$HERE/xvfb-fixture.sh" start "$root/wine/d"
for m in null x11; do
  (qv_wine_prepare "$root" "$m" "$arch" && qv_wine_session) || { echo "wine_run_stress: the $m prefix failed" >&2; exit 1; }
done
lanes=$(qv_wine_lane_count)
qv_wine_lanes "$root" "$arch" "$lanes"

# one N: start N, in lane 0, the x11 prefix or a lane by turns; its trace lines carry their time.
one() {
  local n=$1 env=() rc t0
  case $((n % 4)) in
    1) env=(QV_WINE_DISPLAY=x11) ;;
    2) env=(QV_WINE_OWN_SESSION=1 CTEST_RESOURCE_GROUP_0_WINE_SESSION="id:$((n / 4 % lanes + 1)),slots:1") ;;
  esac
  t0=$EPOCHREALTIME
  # (Sourced into a traced shell: a shell run as root takes no PS4 from its environment.)
  env "${env[@]}" BASH_XTRACEFD=7 bash -c 'PS4="+\${EPOCHREALTIME} \${LINENO}: "; set -x; . "$0" "$@"' \
    "$HERE/wine-run.sh" --root "$root" --arch "$arch" "$program" --sleep=0 \
    >"$kept/$n.out" 2>"$kept/$n.err" 7>"$kept/$n.trace"
  rc=$?
  printf '%s %s %s %s\n' "$n" "$rc" "$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')" \
    "${env[*]:-lane 0}" >>"$kept/starts"
  [ "$rc" -ne 0 ] || rm -f "$kept/$n.out" "$kept/$n.err" "$kept/$n.trace"
}
export -f one
export HERE root arch program kept lanes
t0=$SECONDS
seq 1 "$starts" | xargs -P "$at_once" -I{} bash -c 'one {}'
failed=$(awk '$2 != 0' "$kept/starts" | wc -l)
echo "wine_run_stress: $starts starts, $at_once at once, $((SECONDS - t0)) s: $failed failed"
if [ "$failed" -gt 0 ]; then
  echo "start, exit status, seconds, where (trace, output: $kept/START.*):"
  awk '$2 != 0' "$kept/starts"
  exit 1
fi
