#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine. Idempotent: when every
# package is already there it only checks and returns. What it changes on the machine: the i386
# architecture is added to dpkg, deb-src entries that mirror the machine's deb entries are added
# (for the Windows dependencies' source packages), and the packages below are installed. The
# download engine's benchmark (bench/run_bench.py) needs nginx-light and aria2 beside them; it
# says so when they are missing.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine32:i386 wine64 xvfb x11-apps imagemagick fonts-wqy-microhei
  cmake ninja-build make perl patch dpkg-dev xz-utils python3 python3-cryptography
  g++ googletest libgtest-dev libgmock-dev
  libssl-dev libcurl4-openssl-dev libjsoncpp-dev libpugixml-dev libtinyxml-dev libminizip-dev
  nlohmann-json3-dev zlib1g-dev
  curl unzip zip osslsigncode
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  missing=(refresh)
fi
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

# Source packages for the Windows dependencies come from deb-src entries that mirror the
# machine's own deb entries.
need_src=0
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/*.sources 2>/dev/null &&
   ! grep -qs '^deb-src' /etc/apt/sources.list 2>/dev/null; then
  need_src=1
fi

if [ "${#missing[@]}" -eq 0 ] && [ "$need_src" -eq 0 ]; then
  exit 0
fi

if [ "$need_src" -eq 1 ]; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -n '/^Types:/,$p' /etc/apt/sources.list.d/debian.sources |
      sed 's/^Types:.*/Types: deb-src/' | $SUDO tee /etc/apt/sources.list.d/debian-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/debian-src.list >/dev/null
  fi
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
pkgs=()
for p in "${missing[@]}"; do [ "$p" = refresh ] || pkgs+=("$p"); done
[ "${#missing[@]}" -gt 0 ] && [ "${missing[0]}" = refresh ] && pkgs=("${PACKAGES[@]}")
if [ "${#pkgs[@]}" -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${pkgs[@]}"
fi
