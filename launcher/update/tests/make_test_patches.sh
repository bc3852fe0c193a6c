#!/bin/sh
# Test patches for the patch trust check: a copy of a small program of ours unsigned, signed with a
# throw-away test certificate, and signed then altered in one byte of its code.
#   make_test_patches.sh <program.exe> <output folder>
set -e
src="$1"; out="$2"; work="$out/patch_sign_work"
mkdir -p "$work"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 3650 \
  -subj "/CN=QV Test Patch Signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
openssl x509 -in "$work/cert.pem" -outform DER -out "$out/patch_test_cert.der"
cp "$src" "$out/patch_unsigned.exe"
rm -f "$out/patch_signed.exe"
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n "QV test patch" \
  -in "$src" -out "$out/patch_signed.exe" >/dev/null
cp "$out/patch_signed.exe" "$out/patch_tampered.exe"
# One byte of the code section (well inside the first section, which the signature's digest covers).
python3 - "$out/patch_tampered.exe" <<'PY'
import sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())
b[0x1200] ^= 0xFF
open(p, "wb").write(bytes(b))
PY
