#!/usr/bin/env bash
# What one large game message and a burst of large QR images cost (not a test): two tests print
# their figures, this runs them RUNS times and prints them with the machine's load.
# - One game command of 4 MiB and one notice of 10 MB sent to the launcher while another program asks
#   its window for answers: the window's worst answer and the growth of the launcher's peak working
#   set (the game core's double in the process keeps its lines, about 24 MiB). The goals: within
#   half a second, a few tens of MiB (one such command held the window 5-9 s and took the launcher
#   to 420-457 MiB).
# - 16 payments 300 ms apart, each QR image a 2048 x 2048 PNG, in the TovaniPC pay window on a real
#   display: the most its process's working set grew. The goal: a few MiB (the decodes of such
#   a burst once ran at once and took the launcher 580-680 MiB up).
#   bench/large_input_bench.sh [BUILD_DIR] [RUNS]     (default build/win64, 3)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
RUNS=${2:-3}
cmake --build "$BUILD" --target app_process_tests channels_hall_qrpay_test >/dev/null
echo "load: $(cut -d' ' -f1 /proc/loadavg)"
for run in $(seq 1 "$RUNS"); do
  bash "$TOP/scripts/wine-ctest.sh" "$BUILD" x86_64 -j1 --verbose \
    -R '^(LauncherRoad\.MessagesLargerThanAGameMessageAreRefusedUnread|TovaniQrPayWindowTest\.ABurstOfPaymentsWithImagesPastTheBoundDecodesNone)$' 2>&1 |
    grep -o "\[ figures \].*" | sed "s/^/run $run: /"
done
