#!/usr/bin/env bash
# The decoder's work for hostile images and a plain one under Wine (not a test): each image is
# made in memory by image_work_bench.exe and loaded through the kit with the pixel limit of the
# window that shows it; prints loaded or refused, the time and the peak memory growth, one
# process an image. With BEFORE_BUILD_DIR an older build's image_work_bench runs beside it.
#   bench/image_work_bench.sh [BUILD_DIR] [BEFORE_BUILD_DIR]      (default build/win64)
set -euo pipefail
TOP=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(cd "${1:-$TOP/build/win64}" && pwd)
BEFORE=${2:+$(cd "$2" && pwd)}
[ -f "$BUILD/bin/image_work_bench.exe" ] || cmake --build "$BUILD" --target image_work_bench
PUSH=$((1024 * 1024))           # the push window's icon limit
QR_NOW=$((1024 * 1024))         # the QR windows' limit
QR_DEFAULT=$((16 * 1024 * 1024)) # the kit's default, the QR windows' before
run() {  # BUILD KIND LIMIT
  timeout 600 "$1/wine-run" "$1/bin/image_work_bench.exe" "$2" "$3" 2>/dev/null | tail -n 1 || echo "$2: no answer within 600 s"
}
echo "load: $(cut -d' ' -f1 /proc/loadavg)"
for row in "gif-592x1024 $PUSH $PUSH" "jpeg-83149-scans $PUSH $PUSH" "png-50000-texts $PUSH $PUSH" \
           "png-inflating-1gib $PUSH $PUSH" "gif-180x4096 $QR_NOW $QR_DEFAULT" "png-1024 $QR_DEFAULT $QR_DEFAULT" \
           "icon-65535-entries $PUSH $PUSH" "icon-65535-entries-qr $QR_NOW $QR_NOW" "png-63-ztxt-8mib $PUSH $PUSH" \
           "png-63-itxt-8mib $PUSH $PUSH" "png-iccp-8mib $QR_NOW $QR_NOW" "apng-32-frames $PUSH $PUSH" \
           "png-xmp-800kb $QR_NOW $QR_NOW"; do
  set -- $row
  [ -n "$BEFORE" ] && echo "before: $(run "$BEFORE" "$1" "$3")"
  echo "after:  $(run "$BUILD" "$1" "$2")"
done
