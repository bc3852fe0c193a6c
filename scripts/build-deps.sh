#!/usr/bin/env bash
# Builds the Windows (i686-w64-mingw32) static dependencies from Debian's source packages into a
# cache outside the source tree. Each library leaves a stamp holding its Debian source version (and
# its build options where they are ours to choose), so a later run on the same machine skips what
# is already built.
#   scripts/build-deps.sh [i686|x86_64]            build what is missing (default i686)
#   scripts/build-deps.sh [i686|x86_64] --prefix   print the install prefix
#   scripts/build-deps.sh clean                    remove the cache
# The shipped programs are i686; x86_64 is the test build on hosts that cannot run 32-bit code.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=${QV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvlauncher-deps}
ARCH=i686
case "${1:-}" in
  i686|x86_64) ARCH=$1; shift ;;
esac
TRIPLE=$ARCH-w64-mingw32
PREFIX=$CACHE/$TRIPLE/prefix
SRC=$CACHE/src
BLD=$CACHE/$TRIPLE/build
STAMPS=$PREFIX/.stamps
JOBS=${JOBS:-$(nproc)}
TOOLCHAIN=$HERE/../cmake/toolchain-$TRIPLE.cmake
OPENSSL_TARGET=mingw
[ "$ARCH" = x86_64 ] && OPENSSL_TARGET=mingw64

case "${1:-}" in
  --prefix) echo "$PREFIX"; exit 0 ;;
  clean) rm -rf "$CACHE"; exit 0 ;;
esac

log() { printf '[deps] %s\n' "$*" >&2; }

# Takes the lock open on descriptor $1 (the file $2), saying so when another build holds it: a
# second build of the same cache waits for the first, which may take many minutes in silence.
take_lock() {
  flock -n "$1" && return 0
  log "waiting for another build of this cache to finish: it holds $2"
  flock "$1"
  log "the other build has finished; going on"
}

mkdir -p "$SRC" "$BLD" "$STAMPS"
exec 9>"$CACHE/.lock-$TRIPLE"
take_lock 9 "$CACHE/.lock-$TRIPLE"

# Versions of a source package, newest first.
versions_of() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V -r -u
}

stamp_ok() { [ -f "$STAMPS/$1" ] && [ "$(cat "$STAMPS/$1")" = "$2" ]; }
# recipe_stamp VERSION OPTION...: what a library's stamp holds when its build options matter: a
# cache built with other options is built again.
recipe_stamp() { local v=$1; shift; echo "$v $(printf '%s\n' "$@" | md5sum | cut -c1-12)"; }

# source_files_present PKG VERSION: every file of that source version answers on the mirror
# (a HEAD request each). True when the addresses cannot be listed or checked: the download then
# finds out as before.
source_files_present() {
  local uris u code
  command -v curl >/dev/null || return 0
  uris=$(apt-get source -q -q --print-uris "$1=$2" 2>/dev/null | sed -n "s/^'\([^']*\)'.*/\1/p") || return 0
  [ -n "$uris" ] || return 0
  for u in $uris; do
    code=$(curl -sI -o /dev/null -w '%{http_code}' --connect-timeout 10 --max-time 30 "$u" || true)
    case $code in
      2*) ;;
      4*) return 1 ;;
      *) return 0 ;;  # no answer: leave it to the download
    esac
  done
}

# Fetches and unpacks a source package (Debian patches applied) into $SRC/<pkg>-<ver>; prints
# "<version> <dir>". Walks the versions newest first and takes the first that downloads whole.
fetch_source() {
  exec 7>"$SRC/.fetch-$1.lock"; take_lock 7 "$SRC/.fetch-$1.lock"
  local pkg=$1 v dir
  for v in $(versions_of "$pkg"); do
    dir=$SRC/$pkg-$v
    if [ -f "$dir/.extracted" ]; then echo "$v $dir"; return 0; fi
    # A version the lists name but the archive lacks costs a download of its tarball each time:
    # skip it for a day after it failed.
    if [ -n "$(find "$SRC/.incomplete-$pkg-$v" -mmin -1440 2>/dev/null)" ]; then continue; fi
    # apt fetches the large upstream tarball before it finds the version's own files missing:
    # ask the mirror for each file first, so such a version is passed over at once.
    if ! source_files_present "$pkg" "$v"; then
      log "$pkg $v is listed but not all of its files are on the mirror; trying an older version"
      touch "$SRC/.incomplete-$pkg-$v"
      continue
    fi
    local dl=$SRC/dl-$pkg-$v
    rm -rf "$dl"; mkdir -p "$dl"
    if (cd "$dl" && apt-get source -q -q --download-only "$pkg=$v" >/dev/null 2>&1); then
      local dsc
      dsc=$(ls "$dl"/*.dsc | head -n1)
      rm -rf "$dir"
      dpkg-source -q -x --no-check "$dsc" "$dir" >/dev/null 2>&1
      touch "$dir/.extracted"
      rm -rf "$dl"
      echo "$v $dir"
      return 0
    fi
    log "$pkg $v did not download whole; trying an older version"
    touch "$SRC/.incomplete-$pkg-$v"
    rm -rf "$dl"
  done
  log "no source package for $pkg (are deb-src entries set up? run scripts/setup.sh)"
  return 1
}

cmake_configure() { # name srcdir [options...]: configures in a new build folder
  local name=$1 src=$2; shift 2
  rm -rf "$BLD/$name"
  cmake -S "$src" -B "$BLD/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DMINGW_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF -DQV_NO_EMULATOR=ON "$@" >"$BLD/$name.log" 2>&1
}

cmake_build_install() { # name
  cmake --build "$BLD/$1" -j "$JOBS" >>"$BLD/$1.log" 2>&1 &&
    cmake --install "$BLD/$1" >>"$BLD/$1.log" 2>&1
}

cmake_lib() { # name srcdir [options...]
  cmake_configure "$@" && cmake_build_install "$1"
}

# OpenSSL as the programs use it: TLS 1.2 and 1.3 for libcurl (RSA, EC, DH, AES, ChaCha20, SHA,
# DES and MD4 for curl's NTLM), and the EVP digests, ciphers and RSA keys of our own code. The
# algorithms, protocols and subsystems nothing here calls are left out, as work paid for each
# architecture on every fresh machine (with curl's other protocols: the x86_64 dependencies took
# 1,145 processor seconds, now 1,011).
OPENSSL_OPTIONS=(no-shared no-tests no-legacy no-engine no-async no-comp no-ui-console
  no-aria no-bf no-blake2 no-camellia no-cast no-idea no-mdc2 no-rc2 no-rc4 no-rc5 no-seed
  no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool no-gost no-scrypt no-ec2m
  no-cmp no-cms no-ct no-ocsp no-ts no-srp no-srtp no-dtls no-ssl-trace)

build_openssl() {
  read -r v dir < <(fetch_source openssl) || true
  [ -n "${v:-}" ] || return 1
  local stamp
  stamp=$(recipe_stamp "$v" "${OPENSSL_OPTIONS[@]}")
  stamp_ok openssl "$stamp" && return 0
  log "openssl $v"
  # Debian's pic.patch makes the x86 assembler emit ELF GOT-relative code that COFF cannot hold.
  if [ -f "$dir/debian/patches/pic.patch" ] && [ ! -f "$dir/.pic-reversed" ]; then
    (cd "$dir" && patch -R -p1 -s <debian/patches/pic.patch) && touch "$dir/.pic-reversed"
  fi
  rm -rf "$BLD/openssl"; mkdir -p "$BLD/openssl"
  (cd "$BLD/openssl" &&
    perl "$dir/Configure" $OPENSSL_TARGET "${OPENSSL_OPTIONS[@]}" --cross-compile-prefix=$TRIPLE- CC=gcc-posix \
      --prefix="$PREFIX" --libdir=lib >"$BLD/openssl.log" 2>&1 &&
    nice -n 5 make -j"$JOBS" build_libs >>"$BLD/openssl.log" 2>&1 &&
    make install_dev >>"$BLD/openssl.log" 2>&1) || return 1
  echo "$stamp" >"$STAMPS/openssl"
}

# libcurl speaks HTTP and HTTPS only here (every handle is limited to them): the other protocols
# are not built. PICKY_COMPILER=OFF: curl's own warning options (36 of its configure step's 112
# checks, one compile and link each, run one after another) change no code.
CURL_OPTIONS=(-DPICKY_COMPILER=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
  -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_USE_GSSAPI=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_USE_SCHANNEL=OFF)

# The x86_64 libraries serve only the test build of a host that cannot run 32-bit code: OpenSSL
# and libcurl, the two long builds of a fresh machine, are compiled unoptimised there (OpenSSL's
# hot paths, its assembler modules, are assembled as ever). The shipped i686 ones keep their own
# optimisation.
if [ "$ARCH" = x86_64 ]; then
  OPENSSL_OPTIONS+=(-O0)
  CURL_OPTIONS+=("-DCMAKE_C_FLAGS_RELEASE=-O0 -DNDEBUG")
fi

# curl_source: prints "<version> <dir>" of curl's source, Debian's flavour patches undone (they
# rename the library for GnuTLS and NSS; last applied first).
curl_source() {
  local v dir p
  read -r v dir < <(fetch_source curl) || true
  [ -n "${v:-}" ] || return 1
  for p in 99_nss.patch 90_gnutls.patch; do
    if [ -f "$dir/debian/patches/$p" ] && [ ! -f "$dir/.$p-reversed" ]; then
      (cd "$dir" && patch -R -p1 -s <"debian/patches/$p") && touch "$dir/.$p-reversed"
    fi
  done
  echo "$v $dir"
}

# curl's configure step runs some 220 checks, one compile at a time, of which only two read
# OpenSSL's headers: run it without OpenSSL while OpenSSL builds. build_curl then configures the
# same folder again with OpenSSL: the results already found are kept, only OpenSSL's checks run,
# and the configuration is the same as from one step.
configure_curl_checks() {
  local v dir
  read -r v dir < <(curl_source) || return 1
  stamp_ok curl "$(recipe_stamp "$v" "${CURL_OPTIONS[@]}" "${OPENSSL_OPTIONS[@]}")" && return 0
  rm -f "$BLD/.curl-checked"
  cmake_configure curl "$dir" "${CURL_OPTIONS[@]}" -DCURL_USE_OPENSSL=OFF || return 1
  echo "$v" >"$BLD/.curl-checked"
}

build_curl() {
  local v dir
  read -r v dir < <(curl_source) || return 1
  local stamp
  stamp=$(recipe_stamp "$v" "${CURL_OPTIONS[@]}" "${OPENSSL_OPTIONS[@]}")
  stamp_ok curl "$stamp" && return 0
  log "curl $v"
  local with_ssl=("${CURL_OPTIONS[@]}" -DCURL_USE_OPENSSL=ON -DOPENSSL_ROOT_DIR="$PREFIX")
  if [ -f "$BLD/.curl-checked" ] && [ "$(cat "$BLD/.curl-checked")" = "$v" ]; then
    cmake -S "$dir" -B "$BLD/curl" "${with_ssl[@]}" >>"$BLD/curl.log" 2>&1 || return 1
  else
    cmake_configure curl "$dir" "${with_ssl[@]}" || return 1
  fi
  rm -f "$BLD/.curl-checked"
  cmake_build_install curl || return 1
  echo "$stamp" >"$STAMPS/curl"
}

build_jsoncpp() {
  read -r v dir < <(fetch_source libjsoncpp) || true
  [ -n "${v:-}" ] || return 1
  stamp_ok jsoncpp "$v" && return 0
  log "jsoncpp $v"
  cmake_lib jsoncpp "$dir" -DCMAKE_INSTALL_INCLUDEDIR=include/jsoncpp -DBUILD_STATIC_LIBS=ON \
    -DBUILD_OBJECT_LIBS=OFF -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_EXAMPLE=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF || return 1
  echo "$v" >"$STAMPS/jsoncpp"
}

build_pugixml() {
  read -r v dir < <(fetch_source pugixml) || true
  [ -n "${v:-}" ] || return 1
  stamp_ok pugixml "$v" && return 0
  log "pugixml $v"
  cmake_lib pugixml "$dir" -DPUGIXML_BUILD_TESTS=OFF -DPUGIXML_USE_VERSIONED_LIBDIR=OFF || return 1
  echo "$v" >"$STAMPS/pugixml"
}

build_nlohmann() {
  read -r v dir < <(fetch_source nlohmann-json3) || true
  [ -n "${v:-}" ] || return 1
  stamp_ok nlohmann "$v" && return 0
  log "nlohmann-json3 $v"
  cmake_lib nlohmann "$dir" -DJSON_BuildTests=OFF -DJSON_Install=ON -DJSON_MultipleHeaders=ON || return 1
  echo "$v" >"$STAMPS/nlohmann"
}

build_tinyxml() {
  read -r v dir < <(fetch_source tinyxml) || true
  [ -n "${v:-}" ] || return 1
  stamp_ok tinyxml "$v" && return 0
  log "tinyxml $v"
  rm -rf "$BLD/tinyxml"; mkdir -p "$BLD/tinyxml"
  (cd "$BLD/tinyxml" &&
    $TRIPLE-g++-posix -O2 -DTIXML_USE_STL -c "$dir/tinyxml.cpp" "$dir/tinyxmlparser.cpp" \
      "$dir/tinyxmlerror.cpp" &&
    $TRIPLE-ar rcs libtinyxml.a ./*.o) || return 1
  install -D -m644 "$BLD/tinyxml/libtinyxml.a" "$PREFIX/lib/libtinyxml.a"
  install -D -m644 "$dir/tinyxml.h" "$PREFIX/include/tinyxml.h"
  echo "$v" >"$STAMPS/tinyxml"
}

build_minizip() {
  read -r v dir < <(fetch_source minizip) || true
  [ -n "${v:-}" ] || return 1
  stamp_ok minizip "$v" && return 0
  log "minizip $v"
  rm -rf "$BLD/minizip"; mkdir -p "$BLD/minizip"
  (cd "$BLD/minizip" &&
    for f in ioapi.c mztools.c unzip.c zip.c iowin32.c; do
      $TRIPLE-gcc-posix -O2 -w -c "$dir/$f" -o "${f%.c}.o" || exit 1
    done &&
    $TRIPLE-ar rcs libminizip.a ./*.o) || return 1
  install -D -m644 "$BLD/minizip/libminizip.a" "$PREFIX/lib/libminizip.a"
  for h in ioapi.h mztools.h unzip.h zip.h iowin32.h crypt.h; do
    [ -f "$dir/$h" ] && install -D -m644 "$dir/$h" "$PREFIX/include/minizip/$h"
  done
  echo "$v" >"$STAMPS/minizip"
}

build_googletest() {
  local v
  v=$(dpkg-query -W -f='${Version}' googletest 2>/dev/null || true)
  [ -n "$v" ] || { log "googletest is not installed (run scripts/setup.sh)"; return 1; }
  stamp_ok googletest "$v" && return 0
  log "googletest $v"
  cmake_lib googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON || return 1
  echo "$v" >"$STAMPS/googletest"
}

fail() { log "FAILED: $1 (see $BLD/$1.log)"; exit 1; }

start=$(date +%s)
# Only curl's build waits for OpenSSL; the rest build beside the two. The parallel builds (OpenSSL
# and the rest) yield to curl's configure step, one check after another: on a loaded machine each
# of its compiles waited for a core, and the x86_64 checks ended 270 s after OpenSSL was built.
(renice -n 5 -p "$BASHPID" >/dev/null 2>&1 || true
for lib in jsoncpp pugixml nlohmann tinyxml minizip googletest; do
  "build_$lib" || fail "$lib"
done) & rest_pid=$!
(configure_curl_checks & checks=$!
  build_openssl || fail openssl
  wait $checks || true  # without the first step, build_curl configures from the start
  build_curl || fail curl) & ssl_pid=$!
status=0
wait $ssl_pid || status=1
wait $rest_pid || status=1
[ "$status" -eq 0 ] || exit 1
log "dependencies ready in $PREFIX ($(($(date +%s) - start)) s)"
