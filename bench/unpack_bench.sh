#!/usr/bin/env bash
# Unpack throughput of UnpackPackage and of the update's first unpacker (UnzipFileToFloder) under
# Wine beside Info-ZIP's unzip (not a test). Makes a
# package of mixed files (about 200 MiB unpacked by default: text-like files that deflate well,
# random data that does not, and many small files), unpacks it with both and prints the figures
# and their ratio.
#   bench/unpack_bench.sh [BUILD_DIR] [MIB]      (default build/win64, 200)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
MIB=${2:-200}
EXE=$BUILD/bin/unpack_bench.exe
[ -f "$EXE" ] || cmake --build "$BUILD" --target unpack_bench
command -v unzip >/dev/null || { echo "unzip is missing (scripts/setup.sh installs it)" >&2; exit 1; }
WORK=$BUILD/wine/d/bench-unpack   # d:\bench-unpack under Wine
mkdir -p "$WORK"
PKG=$WORK/package-$MIB.zip
# shellcheck source=update_common.sh
. "$TOP/bench/update_common.sh"
make_package "$PKG" "$MIB"
echo "package: $(basename "$PKG"), $(du -m "$PKG" | cut -f1) MiB compressed, $(unzip -Z1 "$PKG" | wc -l) entries"

rm -rf "$WORK/out-ours" "$WORK/out-unzip"
mkdir -p "$WORK/out-ours" "$WORK/out-unzip"
start=$(date +%s.%N)
ours=$("$BUILD/wine-run" "$EXE" 'd:\bench-unpack\'"$(basename "$PKG")" 'd:\bench-unpack\out-ours\' | tail -n 1)
wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b-a}')
echo "UnpackPackage (Wine): $ours wall=${wall}s"
rm -rf "$WORK/out-ours"; mkdir -p "$WORK/out-ours"
first=$("$BUILD/wine-run" "$EXE" 'd:\bench-unpack\'"$(basename "$PKG")" 'd:\bench-unpack\out-ours\' zlibzip | tail -n 1)
echo "UnzipFileToFloder, the update's first unpacker (Wine): $first"
start=$(date +%s.%N)
unzip -q -o "$PKG" -d "$WORK/out-unzip"
unz=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.3f", b-a}')
bytes=$(find "$WORK/out-unzip" -type f -printf "%s\n" | awk '{s+=$1} END{print s}')
echo "unzip (native):       bytes=$bytes seconds=$unz MiB/s=$(awk -v b="$bytes" -v s="$unz" 'BEGIN{printf "%.1f", b/1048576/s}')"
if diff -rq "$WORK/out-ours" "$WORK/out-unzip" >/dev/null; then echo "outputs identical"; else echo "OUTPUTS DIFFER"; fi
ours_s=$(sed -E 's/.*seconds=([0-9.]+).*/\1/' <<<"$ours")
echo "ratio (UnpackPackage time / unzip time): $(awk -v a="$ours_s" -v b="$unz" 'BEGIN{printf "%.2f", a/b}')"
echo "ratio including Wine start-up:            $(awk -v a="$wall" -v b="$unz" 'BEGIN{printf "%.2f", a/b}')"
rm -rf "$WORK/out-ours" "$WORK/out-unzip"
