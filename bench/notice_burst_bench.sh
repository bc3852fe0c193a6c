#!/usr/bin/env bash
# Burst of push notices (not a test): the process test sends the launcher 2,000 notices in one
# burst while another program asks its window for answers; this prints how long the window's worst
# answer took and how many answers it gave. The goal: within half a second on a quiet machine.
#   bench/notice_burst_bench.sh [BUILD_DIR] [RUNS]     (default build/win64, 3)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
RUNS=${2:-3}
cmake --build "$BUILD" --target app_process_tests >/dev/null
for run in $(seq 1 "$RUNS"); do
  bash "$TOP/scripts/wine-ctest.sh" "$BUILD" x86_64 -j1 --verbose \
    -R '^LauncherRoad\.ABurstOfNoticesLeavesTheWindowAnsweringAndServesTheRestInOrder$' 2>&1 |
    grep -o "\[ figures \].*" | sed "s/^/run $run: /"
done
