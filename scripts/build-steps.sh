# The set-up and build steps that the test command (scripts/test) and the demo (scripts/demo)
# share. Source it from the top of the checkout:
#   . scripts/build-steps.sh
#   qv_setup_host; qv_build_deps; qv_build_windows i686 "$WIN32" qvLauncher dravik_main; ...
# shellcheck shell=bash

TOP=$(pwd)
JOBS=${JOBS:-$(nproc)}
WIN32=${QV_WIN32_BUILD:-$TOP/build/win32}
WIN64=${QV_WIN64_BUILD:-$TOP/build/win64}
NATIVE=${QV_NATIVE_BUILD:-$TOP/build/native}
TSAN=${QV_TSAN_BUILD:-$TOP/build/native-tsan}
t0=$(date +%s)
# step NAME: the next step of this shell (a background job is a shell of its own): ends the step
# that was open (step_end) and prints the name with the run's time at its start.
QV_STEP_NAME=""
step() {
  step_end
  QV_STEP_NAME=$*; QV_STEP_T=$(date +%s)
  printf '\n== %s (%ss)\n' "$*" "$((QV_STEP_T - t0))"
}
# step_end: ends the open step; prints its time and adds it to QV_STEP_TIMES, when set (a file of
# "start<TAB>time<TAB>name" lines, one per step, that the test command prints at its end).
step_end() {
  [ -n "$QV_STEP_NAME" ] || return 0
  local took=$(($(date +%s) - QV_STEP_T))
  printf -- '-- %s: %ss\n' "$QV_STEP_NAME" "$took"
  if [ -n "${QV_STEP_TIMES:-}" ]; then
    printf '%s\t%s\t%s\n' "$((QV_STEP_T - t0))" "$took" "$QV_STEP_NAME" >>"$QV_STEP_TIMES"
  fi
  QV_STEP_NAME=""
}

# Installs what is missing and selects the tree whose programs run here natively: the shipped
# 32-bit one, or, where the host cannot run 32-bit code, the same sources built as 64-bit Windows
# programs for wine64. Sets TEST_ARCH and WIN. On such a host the shipped 32-bit programs still
# run, under wine32 through the qemu-i386 user emulator (scripts/emu-i386.sh, fetched into the
# cache on first use): EMU32=1. QV_TEST_EMULATOR=1 takes that route on any host.
qv_setup_host() {
  step "set-up"
  bash scripts/setup.sh
  # shellcheck source=wine-env.sh
  . scripts/wine-env.sh
  EMU32=""
  # QV_TEST_EMULATOR=1 takes the emulator's route on any host (scripts/test --help).
  if qv_host_runs_32bit && [ "${QV_TEST_EMULATOR:-0}" != 1 ]; then
    TEST_ARCH=i686; WIN=$WIN32
  else
    TEST_ARCH=x86_64; WIN=$WIN64; EMU32=1
  fi
}

# qv_check_room GIB: warns when the disk of the checkout has less than GIB GiB free (a full disk
# makes a build step fail part-way, or leave a tree half-configured).
qv_check_room() {
  local free_gib
  free_gib=$(df -Pk "$TOP" | awk 'NR == 2 { print int($4 / 1048576) }')
  [ "${free_gib:-0}" -ge "$1" ] && return 0
  echo "warning: $free_gib GiB free on the disk of $TOP; this run needs about $1 GiB (build trees, Wine prefixes, the dependency cache)" >&2
}
# qv_configured TREE: a configure step that left no build.ninja failed, whatever its status said
# (CMake has ended 0 with a tree half-written on a full disk).
qv_configured() {
  [ -f "$1/build.ninja" ] && return 0
  echo "configuring $1 left no build.ninja; free on its disk: $(df -Ph "$1" | awk 'NR == 2 { print $4 }')" >&2
  return 1
}

# qv_run32 CMD...: runs CMD where the 32-bit Windows programs run: directly on a host that runs
# 32-bit code, else in the emulator's namespace (every 32-bit process CMD starts is emulated).
qv_run32() { bash "$TOP/scripts/emu-i386.sh" run "$@"; }

# Builds the Windows dependencies of both architectures that are needed here (cached).
qv_build_deps() {
  step "dependencies"
  bash scripts/build-deps.sh i686 &
  local deps32=$!
  [ "$TEST_ARCH" = x86_64 ] && bash scripts/build-deps.sh x86_64
  wait $deps32
}

# qv_build_windows ARCH TREE [TARGETS...]: configures and builds one Windows tree.
qv_build_windows() {
  step "configure and build (Windows, $1)"
  cmake -S . -B "$2" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOP/cmake/toolchain-$1-w64-mingw32.cmake" \
    -DMINGW_DEPS_PREFIX="$(bash scripts/build-deps.sh "$1" --prefix)" >/dev/null
  qv_configured "$2"
  local targets=()
  for t in "${@:3}"; do targets+=(--target "$t"); done
  cmake --build "$2" -j "$JOBS" "${targets[@]}"
}

# qv_build_native [TARGETS...]: the portable modules natively, with AddressSanitizer and UBSan.
qv_build_native() {
  step "configure and build (native, AddressSanitizer and UBSan)"
  cmake -S . -B "$NATIVE" -G Ninja -DQV_SANITIZE=address,undefined >/dev/null
  qv_configured "$NATIVE"
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build "$NATIVE" -j "$JOBS" "${targets[@]}"
}
