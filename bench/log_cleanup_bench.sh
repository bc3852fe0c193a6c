#!/usr/bin/env bash
# One start's clean-up of a log folder of many small old logs under Wine (not a test): prints what
# listing and choosing cost, what one removal costs and how many go in a second. With these a
# short run's share of the clean-up is chosen (LogFolderCleanup's exit share).
#   bench/log_cleanup_bench.sh [BUILD_DIR] [LOGS] [REMOVALS]     (default build/win64, 100000, 2000)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
LOGS=${2:-100000}
REMOVALS=${3:-2000}
[ -f "$BUILD/bin/log_cleanup_bench.exe" ] || cmake --build "$BUILD" --target log_cleanup_bench >/dev/null
# The folder lies on the tree's scratch drive d: (Wine's only writable drive there).
mkdir -p "$BUILD/wine/d"
WORK=$(mktemp -d "$BUILD/wine/d/log_cleanup_bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
mkdir "$WORK/log"
python3 - "$WORK/log" "$LOGS" <<'MAKE'
import os, sys
folder, logs = sys.argv[1], int(sys.argv[2])
for i in range(logs):
    with open(os.path.join(folder, "main_2026%010d_log.txt" % i), "wb") as f:
        f.write(b"a run's log\r\n")
MAKE
echo "load: $(cut -d' ' -f1 /proc/loadavg)"
FOLDER="d:\\$(basename "$WORK")\\log"
timeout 1800 "$BUILD/wine-run" "$BUILD/bin/log_cleanup_bench.exe" "$FOLDER" "$LOGS" "$REMOVALS" 2>/dev/null | tr -d '\r'
