#!/usr/bin/env bash
# Runs a Windows program of the build under Wine, as ctest's cross-compiling emulator.
#   wine-run.sh --root BUILD_DIR --arch i686|x86_64 PROGRAM.exe [ARGS...]
#
# Each build tree has its own prefixes, copied once from a template: "null" (Wine's null display
# driver, the default) and "x11" (QV_WINE_DISPLAY=x11: the Xvfb display that the xvfb fixture
# started). In them the drive z: (the host's root) is removed, d: is a scratch folder of the build
# tree and b: is the build tree itself, so a program runs from b:\... and can write nowhere else
# on the host. Servers the tests need run outside Wine; their port reaches the program as
# QV_LOOPBACK_PORT.
set -euo pipefail

# Each test's program runs through here: the path to a program that starts it runs no other
# process besides Wine, cat and one awk (a process start is dear on a loaded machine, dearer
# inside the emulator's namespace).
case $0 in */*) HERE=${0%/*} ;; *) HERE=. ;; esac
ROOT=""
ARCH=i686
if [ "${1:-}" = "--root" ]; then ROOT=$2; shift 2; fi
if [ "${1:-}" = "--arch" ]; then ARCH=$2; shift 2; fi
[ $# -ge 1 ] || { echo "usage: wine-run.sh --root BUILD_DIR PROGRAM [ARGS...]" >&2; exit 2; }
PROGRAM=$1; shift
[ -n "$ROOT" ] || ROOT=$(cd "$(dirname "$PROGRAM")" && pwd)

# shellcheck source=wine-env.sh
. "$HERE/wine-env.sh"
# A test that needs a Wine session of its own (QV_WINE_OWN_SESSION) runs in the lane ctest gave it;
# a ctest run without the lanes' resource file gives none: the test then holds lane 0, the tree's
# own prefix, alone while it runs, as the other such tests do. A lane already chosen (a road's
# programs, QV_WINE_LANE) is kept.
lane_lock=""
if [ -z "${QV_WINE_LANE:-}" ] && [ -n "${QV_WINE_OWN_SESSION:-}" ]; then
  QV_WINE_LANE=$(qv_wine_lane_given)
  if [ -z "$QV_WINE_LANE" ]; then
    QV_WINE_LANE=0
    mkdir -p "$ROOT/wine"
    exec 9>"$ROOT/wine/.lane-0.lock"
    flock 9
    lane_lock=1
  fi
  export QV_WINE_LANE
fi
qv_wine_prepare "$ROOT" "${QV_WINE_DISPLAY:-null}" "$ARCH"

# The program's path from the tree's root: taken as written when it is a plain absolute path
# below the root, else resolved (a relative path, or one with ".", ".." or "//" in it).
case $PROGRAM in
  */./* | */../* | *//* | */. | */..) inside=$(realpath -m -s "$PROGRAM") ;;
  "$ROOT"/*) inside=$PROGRAM ;;
  *) inside=$(realpath -m -s "$PROGRAM") ;;
esac
case $inside in
  "$ROOT"/wine/d/*)
    # A program laid out in the scratch drive (an install of a process test) runs as d:\...
    rel=${inside#"$ROOT"/wine/d/}
    PROGRAM="d:\\${rel//\//\\}"
    ;;
  "$ROOT"/*)
    rel=${inside#"$ROOT"/}
    PROGRAM="b:\\${rel//\//\\}"
    ;;
  *) echo "wine-run.sh: $PROGRAM lies outside the build tree $ROOT" >&2; exit 2 ;;
esac

# The ports of the servers outside Wine that are running (each writes its file once listening).
for port in QV_LOOPBACK_PORT:loopback QV_LINKPEER_PORT:linkpeers QV_PARTNER_PEER_PORT:partnerpeer; do
  port_file=$ROOT/wine/d/${port#*:}.port
  if [ -f "$port_file" ]; then
    qv_read_first_line "${port%%:*}" "$port_file" || true
    export "${port%%:*}"
  fi
done

# Start in the scratch drive: a Linux working folder would have no drive to map to.
cd "$ROOT/wine/d"
# A script that follows the program's output as it comes, or kills the program by its process id,
# asks for the program in place of this shell (QV_WINE_RUN_DIRECT=1); it then waits for the end
# of the output itself.
if [ -n "${QV_WINE_RUN_DIRECT:-}" ] && [ -z "$lane_lock" ]; then
  exec $QV_WINE "$PROGRAM" "$@" </dev/null
fi
# Otherwise the output goes through files: a Wine system process that the program happens to start first
# (the desktop, a device host) inherits its output handles and outlives it, and ctest would wait
# on that pipe until its time-out.
# (In a folder of the tree's own, named by this shell's process id: no two running wrappers share
# one, and no other user can place a file there.)
runs=$ROOT/wine/runs
[ -d "$runs" ] || mkdir -p "$runs"
out=$runs/$$.out
err=$runs/$$.err
trap 'rm -f "$out" "$err"' EXIT
set +e
# (The lane's lock stays with this shell: a Wine server the program starts must not hold it.)
$QV_WINE "$PROGRAM" "$@" >"$out" 2>"$err" </dev/null 9>&-
rc=$?
set -e
cat "$out"
cat "$err" >&2
# When a process ends, Wine stops its other threads and kills the process outright if they have not
# stopped within a second. On a loaded machine (and always under the emulator) threads can take
# longer than that, so a test program may be killed at its own exit after every one of its tests
# passed: that is not a failure.
if [ "$rc" -eq 137 ] && grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  echo "wine-run.sh: killed by Wine at its exit, after its tests passed (threads slower than Wine's one-second limit)" >&2
  exit 0
fi
# A test program that crashes can end without a code of failure (a stack overflow under Wine ends
# the process silently with 0): a gtest run that began its tests and never printed its result did
# not pass.
if [ "$rc" -eq 0 ] && awk '/^\[==========\] Running/ { began = 1 } /^\[  (PASSED|FAILED)  \]/ { ended = 1 }
                         END { exit !(began && !ended) }' "$out"; then
  echo "wine-run.sh: the program ended before its tests finished (a crash?)" >&2
  exit 1
fi
# A failure that printed nothing (Wine could not start the program, or ended it before its first
# line) says at least how it ended.
if [ "$rc" -ne 0 ] && [ ! -s "$out" ] && [ ! -s "$err" ]; then
  echo "wine-run.sh: $PROGRAM ended with exit status $rc without printing anything" >&2
fi
exit $rc
