#!/bin/sh
# Patch installers for the patch run tests: our small installer program with a zip appended (its
# entries land in the folder above the game folder), unsigned, signed with the throw-away test
# certificate of make_test_patches.sh, and signed then altered in one byte of its code.
#   make_patch_installers.sh <qv_test_patch.exe> <output folder>
set -e
src="$1"; out="$2"; work="$out/patch_sign_work"
mkdir -p "$work"
python3 - "$work/payload.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("runtime/runtime.dll", b"runtime library " * 1000)
    z.writestr("runtime/readme.txt", b"installed by the patch\n")
PY
cat "$src" "$work/payload.zip" > "$out/install_patch_unsigned.exe"
rm -f "$out/install_patch_signed.exe"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "QV test patch" \
  -in "$out/install_patch_unsigned.exe" -out "$out/install_patch_signed.exe" >/dev/null
cp "$out/install_patch_signed.exe" "$out/install_patch_tampered.exe"
python3 - "$out/install_patch_tampered.exe" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
b[0x1200] ^= 0xFF
open(p, "wb").write(bytes(b))
PY
# The installer alone: not an archive.
cp "$src" "$out/install_patch_plain.exe"
