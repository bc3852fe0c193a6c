#!/usr/bin/env bash
# Runs the tests of one Windows build tree in their Wine sessions: makes (once) the tree's two
# prefixes and its lanes' (QV_WINE_LANES), starts a persistent Wine server with its system
# processes in each, lists the test programs' cases side by side (discover-tests.sh), runs ctest
# with the lanes as its resource wine_session, and ends the servers.
#   wine-ctest.sh BUILD_DIR ARCH [ctest options...]       ARCH: i686 or x86_64
# For the 32-bit tree on a host that runs 64-bit code only, run it in the emulator's namespace
# (scripts/emu-i386.sh run ...), so the prefixes, the servers' clients and every test process
# there are 32-bit Wine under the emulator.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
# Wine takes only an absolute WINEPREFIX: with a relative one every set-up step failed quietly.
root=$(cd "$1" && pwd) || exit 2
arch=$2
shift 2
# shellcheck source=wine-env.sh
. "$HERE/wine-env.sh"
stop() {
  qv_wine_stop_all "$root"
  bash "$HERE/xvfb-fixture.sh" stop "$root/wine/d"
  true
}
trap stop EXIT
# The x11 session takes its display when it starts: the display must run first (the tests' own
# display fixture would start it only after the session).
bash "$HERE/xvfb-fixture.sh" start "$root/wine/d"
for m in null x11; do
  (qv_wine_prepare "$root" "$m" "$arch" && qv_wine_session) || { echo "wine-ctest: the $m prefix of $root failed" >&2; exit 1; }
done
# The lanes: Wine sessions of their own for the tests that need one (cmake/QvTesting.cmake).
qv_wine_lanes "$root" "$arch" "$(qv_wine_lane_count)"
bash "$HERE/discover-tests.sh" "$root"
ctest --test-dir "$root" --resource-spec-file "$root/wine/sessions.json" "$@"
