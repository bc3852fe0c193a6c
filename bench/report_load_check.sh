#!/usr/bin/env bash
# Load check of the client event reporter (not a test): starts a loopback server of its own, runs
# report_load_check.exe under Wine against it and prints the figures.
#   bench/report_load_check.sh [BUILD_DIR] [THREADS] [EVENTS]     (default build/win64, 8, 10000)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
THREADS=${2:-8}
EVENTS=${3:-10000}
EXE=$BUILD/bin/report_load_check.exe
[ -f "$EXE" ] || cmake --build "$BUILD" --target report_load_check
SCRATCH=$BUILD/bench/report-load
mkdir -p "$SCRATCH"
python3 "$TOP/tests/server/loopback_server.py" start --scratch "$SCRATCH" --idle 600 >/dev/null
trap 'python3 "$TOP/tests/server/loopback_server.py" stop --scratch "$SCRATCH"' EXIT
PORT=$(cat "$SCRATCH/loopback.port")
"$BUILD/wine-run" "$EXE" "$PORT" "$THREADS" "$EVENTS"
