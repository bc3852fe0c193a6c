#!/usr/bin/env bash
# Checks that the shipped programs are 32-bit x86 Windows GUI programs that need only system DLLs.
#   check-deliverables.sh BUILD_DIR
set -euo pipefail
bin=$1/bin
status=0
for exe in qvLauncher.exe dravik_main.exe; do
  f=$bin/$exe
  if [ ! -f "$f" ]; then echo "deliverable: $exe missing"; status=1; continue; fi
  dump=$(i686-w64-mingw32-objdump -p "$f")
  fmt=$(grep -m1 'file format' <<<"$dump" | sed 's/.*file format //')
  sub=$(grep -m1 '^Subsystem' <<<"$dump" | awk '{print $2}')
  dlls=$(grep 'DLL Name' <<<"$dump" | awk '{print $3}' | tr '\n' ' ')
  if [ "$fmt" = pei-i386 ] && [ "$sub" = 00000002 ] && ! grep -qiE 'libgcc|libstdc|winpthread|zlib1' <<<"$dlls"; then
    echo "deliverable: $exe is a 32-bit Windows GUI program (imports: $dlls)"
  else
    echo "deliverable: $exe is not right: format $fmt, subsystem $sub, imports $dlls"; status=1
  fi
done
exit $status
