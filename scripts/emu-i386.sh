#!/usr/bin/env bash
# Runs 32-bit x86 Linux programs (and so wine32, the 32-bit Windows programs' loader) on a host
# whose kernel runs 64-bit user code only, through the qemu-i386 user emulator. The host stays as
# it is: the emulator is registered with binfmt_misc only inside a private user and mount
# namespace, and it is a static binary kept in the cache, not an installed package.
#   emu-i386.sh fetch          fetch the emulator into the cache (once) and print its path
#   emu-i386.sh run CMD...     run CMD in the namespace: every i386 program it starts is emulated
#   emu-i386.sh check          smoke check: an i386 program and a 32-bit Windows program run there
#                              with their exit codes intact
# On a host that runs 32-bit code natively, run and check use no emulator (unless
# QV_TEST_EMULATOR=1). Run as root.
#
# The emulator comes from the next Debian release's qemu-user package (a static build; bookworm's
# own qemu 7.2 takes about a minute per process start under Wine), fetched as one .deb through a
# package list of its own, so the machine's package sources stay as they are.
set -euo pipefail

CACHE=${QV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvlauncher-deps}/qemu
QEMU=$CACHE/qemu-i386
QEMU_SUITE=${QV_QEMU_SUITE:-trixie}

# QV_TEST_EMULATOR=1: emulated even where the host runs 32-bit code (binfmt_misc's handler comes
# before the kernel's own ELF loader), so that the emulator's route can be taken on any host.
host_runs_32bit() {
  [ "${QV_TEST_EMULATOR:-0}" != 1 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

# The archive address the machine already uses for its release (first deb entry of the main
# suite), so the fetch goes where apt goes.
archive_uri() {
  local uri=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    uri=$(awk '
      /^$/ { if (deb && main && u != "") { print u; exit } deb = 0; main = 0; u = "" }
      /^Types:/ { for (i = 2; i <= NF; i++) if ($i == "deb") deb = 1 }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i !~ /-/) main = 1 }
      /^URIs:/ { u = $2 }
      END { if (deb && main && u != "") print u }' /etc/apt/sources.list.d/debian.sources | head -n1)
  fi
  if [ -z "$uri" ] && [ -f /etc/apt/sources.list ]; then
    uri=$(awk '$1 == "deb" && $3 !~ /-/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; exit } }' \
      /etc/apt/sources.list | head -n1)
  fi
  [ -n "$uri" ] || { echo "emu-i386: no Debian archive found in the machine's package sources" >&2; return 1; }
  echo "$uri"
}

fetch() {
  [ -x "$QEMU" ] && return 0
  mkdir -p "$CACHE"
  (
    flock 8
    [ -x "$QEMU" ] && exit 0
    local work arch
    work=$(mktemp -d "$CACHE/fetch.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    arch=$(dpkg --print-architecture)
    mkdir -p "$work/lists/partial" "$work/archives/partial"
    echo "deb [arch=$arch signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(archive_uri) $QEMU_SUITE main" \
      >"$work/sources.list"
    local apt=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
      -o "Dir::State::Lists=$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
      -o "Dir::Cache::Archives=$work/archives" -o Acquire::Languages=none -o APT::Sandbox::User=root)
    echo "emu-i386: fetching qemu-user from $QEMU_SUITE" >&2
    apt-get "${apt[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
    (cd "$work" && apt-get "${apt[@]}" download "qemu-user:$arch") >>"$work/apt.log" 2>&1 ||
      { cat "$work/apt.log" >&2; exit 1; }
    local deb
    deb=$(ls "$work"/qemu-user_*.deb)
    dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/qemu-i386 >"$work/qemu-i386"
    chmod +x "$work/qemu-i386"
    "$work/qemu-i386" --version | head -n1 >&2
    # A dynamically linked one would need the host's libraries inside a chroot or another root.
    if ldd "$work/qemu-i386" 2>&1 | grep -q '=>'; then echo "emu-i386: qemu-i386 is not static" >&2; exit 1; fi
    basename "$deb" >"$CACHE/qemu-user.version"
    mv "$work/qemu-i386" "$QEMU"
  ) 8>"$CACHE/.fetch.lock"
}

# run CMD...: CMD in a new user and mount namespace (uids and gids 0-65535 mapped 1:1, so files
# keep their owners) with its own binfmt_misc instance, in which i386 ELF programs start through
# the emulator. The F flag makes the kernel open the emulator now, once.
run() {
  if host_runs_32bit; then exec "$@"; fi
  fetch
  [ "$(id -u)" -eq 0 ] || { echo "emu-i386: run as root" >&2; exit 1; }
  unshare -U -m --propagation private bash -c '
    q=$0
    while [ -z "$(cat /proc/self/uid_map)" ]; do sleep 0.02; done
    mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 90
    printf "%s" ":qemu-i386:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$q:F" \
      >/proc/sys/fs/binfmt_misc/register || exit 91
    export QV_UNDER_EMULATOR=1
    exec "${@}"
  ' "$QEMU" "$@" &
  local pid=$! rc
  # The child has unshared when its user namespace differs from ours; root writes its id maps
  # directly (the --map-users of this util-linux would need newuidmap).
  while [ "$(readlink "/proc/$pid/ns/user" 2>/dev/null)" = "$(readlink /proc/self/ns/user)" ]; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  echo "0 0 65536" >"/proc/$pid/uid_map" && echo "0 0 65536" >"/proc/$pid/gid_map" || true
  set +e
  wait "$pid"
  rc=$?
  set -e
  case $rc in
    90) echo "emu-i386: this kernel gives a user namespace no binfmt_misc of its own" >&2 ;;
    91) echo "emu-i386: registering the emulator failed" >&2 ;;
  esac
  exit $rc
}

# check: inside the namespace an i386 program runs, and in a throwaway 32-bit Wine prefix a
# Windows program built here as i686 returns its exit code (the size of a pointer, 4, times 10).
check() {
  local work rc
  work=$(mktemp -d "${TMPDIR:-/tmp}/emu-i386-check.XXXXXX")
  trap 'WINEPREFIX='"$work"'/prefix wineserver -k >/dev/null 2>&1 || true; rm -rf "'"$work"'"' EXIT
  printf '#include <windows.h>\nint main(void) { return (int)sizeof(void*) * 10; }\n' >"$work/p.c"
  i686-w64-mingw32-gcc -O2 -static -o "$work/prefix-probe.exe" "$work/p.c"
  local t0=$SECONDS
  set +e
  "$0" run bash -c '
    set -e
    /lib/ld-linux.so.2 --version | head -n1
    /usr/lib/wine/wine --version
    export WINEPREFIX=$1/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    set +e
    wine "$1/prefix-probe.exe" </dev/null
    rc=$?
    wineserver -w
    exit $rc' check "$work"
  rc=$?
  set -e
  if [ "$rc" -eq 40 ]; then
    echo "emu-i386: check passed: a 32-bit Windows program ran and exited 40 ($((SECONDS - t0)) s with a new prefix)"
  else
    echo "emu-i386: check FAILED: the 32-bit Windows program exited $rc, not 40" >&2
    return 1
  fi
}

cmd=${1:-}
shift || true
case "$cmd" in
  fetch) fetch; echo "$QEMU" ;;
  run) [ $# -ge 1 ] || { echo "usage: emu-i386.sh run CMD..." >&2; exit 2; }; run "$@" ;;
  check) check ;;
  *) sed -n '2,10p' "$0" >&2; exit 2 ;;
esac
