#!/usr/bin/env bash
# Lists the test cases of every built test program of a tree side by side, ahead of its ctest run.
#   discover-tests.sh BUILD_DIR [JOBS]
# The test programs' cases are listed when ctest starts (gtest_discover_tests, PRE_TEST: under
# Wine each listing is a Wine process start), one program after another. This runs the same
# listing scripts in parallel, so ctest finds every list up to date and starts at once. A listing
# that fails here is left to ctest, which runs it again and reports it as before.
set -uo pipefail
build=$(cd "$1" && pwd) || exit 2
# Half the cores: beyond that the Wine process starts mostly wait on one another (more work, no
# less time).
jobs=${2:-$((($(nproc) + 1) / 2))}
stub=$(mktemp --suffix=.cmake)
trap 'rm -f "$stub"' EXIT
# A listing script writes the program's list, then reads it with ctest's add_test and
# set_tests_properties, which a script run does not have: here they do nothing. The module that
# lists reads CMAKE_SCRIPT_MODE_FILE as its own call from the command line: not here.
cat >"$stub" <<'EOF'
function(add_test)
endfunction()
function(set_tests_properties)
endfunction()
unset(CMAKE_SCRIPT_MODE_FILE)
include("${QV_LISTING}")
EOF
listings() {
  find "$build" -path "$build/wine" -prune -o -name "$1" -print
}
# Where ctest lists the shipped set alone (QV_CTEST_SHIPPED_ONLY=1), the other programs' listings
# are never read: they are the ones a *_listed.cmake names (cmake/QvTesting.cmake).
unread() {
  [ "${QV_CTEST_SHIPPED_ONLY:-}" = 1 ] || return 0
  listings '*_listed.cmake' | while IFS= read -r f; do
    sed -n 's/.*include(\[==\[\(.*_include\.cmake\)\]==\]).*/\1/p' "$f"
  done
}
listings '*\[1\]_include.cmake' | grep -vxF -f <(unread) |
  xargs -r -d '\n' -P "$jobs" -I{} cmake -DQV_LISTING={} -P "$stub" >/dev/null 2>&1
exit 0
