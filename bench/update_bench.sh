#!/usr/bin/env bash
# A full game update of a package of mixed game files (200 MiB unpacked by default) on loopback
# (not a test): the launcher's update handler under Wine (version request, download with one
# engine thread, MD5 check, unpack) beside curl + md5sum + unzip run natively on the same
# package. Prints both times and their ratio.
#   bench/update_bench.sh [BUILD_DIR] [MIB]      (default build/win64, 200)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
MIB=${2:-200}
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

rm -rf "$WORK/game" "$WORK/2.0_2" "$WORK/hardConfig.ini" "$WORK/native"
mkdir -p "$WORK/game"
start=$(date +%s.%N)
ours=$("$BUILD/wine-run" "$EXE" "http://127.0.0.1:$PORT/client/update" 'd:\bench-update\game\' \
       'd:\bench-update\hardConfig.ini' 1 2>"$WORK/states.txt" | tail -n 1)
wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b-a}')
echo "update handler (Wine): $ours wall=${wall}s"
echo "  states (3 answered, 4 downloading, 9 unpacking): $(grep -a '^state' "$WORK/states.txt" | tr '\n' ';')"

mkdir -p "$WORK/native"
start=$(date +%s.%N)
curl -s -o /dev/null "http://127.0.0.1:$PORT/client/update?game_id=bench&op_id=1&interior_version=1"
curl -s -o "$WORK/native/package.zip" "http://127.0.0.1:$PORT/package-$MIB.zip"
md5sum "$WORK/native/package.zip" >/dev/null
unzip -q -o "$WORK/native/package.zip" -d "$WORK/native/game"
native=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b-a}')
echo "curl + md5sum + unzip (native): seconds=$native"
rm -f "$WORK/game/ver.ini"
if diff -rq "$WORK/game" "$WORK/native/game" >/dev/null; then echo "game folders identical"; else echo "GAME FOLDERS DIFFER"; fi
ours_s=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours")
echo "ratio (update run / native tools): $(awk -v a="$ours_s" -v b="$native" 'BEGIN{printf "%.2f", a/b}')"
echo "ratio including Wine start-up:      $(awk -v a="$wall" -v b="$native" 'BEGIN{printf "%.2f", a/b}')"
rm -rf "$WORK/game" "$WORK/native"
