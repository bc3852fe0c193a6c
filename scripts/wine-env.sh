# Shared by the Wine wrapper and the test command: the Wine settings and the prefixes of a build.
# shellcheck shell=bash

export WINEDEBUG=-all
# No Mono or Gecko install prompts when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

QV_WINE_CACHE=${QV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvlauncher-deps}/wine

# Some hosts run 64-bit user code only: 32-bit Linux programs, and so wine32, cannot start there.
qv_host_runs_32bit() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }

# Selects Wine for programs of architecture $1 (i686 or x86_64): QV_WINE is the command that
# starts its loader (words: used unquoted).
# The loader starts with the kernel's address randomisation off (setarch -R; the Wine processes it
# starts inherit that). Debian's Wine has no preloader to reserve its fixed areas before the C
# library places the loader's heap, and the kernel places the 64-bit loader's heap anywhere in the
# gigabyte above the loader: about one start in ten thousand the heap covered the page of the
# shared user data (0x7ffe0000), and Wine ended at once with status 1, its one message ("failed to
# map the shared user data") silenced by WINEDEBUG=-all. Without randomisation the heap begins
# right after the loader, far below Wine's areas. (An exec, not one more process.)
qv_wine_arch() {
  if [ "$1" = x86_64 ]; then
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 QV_WINE="setarch -R /usr/lib/wine/wine64"
  else
    export WINEARCH=win32 QV_WINE="setarch -R wine"
    unset WINELOADER
  fi
  QV_WINE_TEMPLATE=$QV_WINE_CACHE/template-$WINEARCH
}

# qv_wine_regedit PREFIX LINES: imports the registry lines (REGEDIT4 form, without its header) into
# the prefix in one Wine process: one `reg add` per value took a process start each, which the
# emulator makes slow.
qv_wine_regedit() {
  local pfx=$1 file=$1/drive_c/qv-settings.reg
  printf 'REGEDIT4\r\n\r\n%s\r\n' "${2//$'\n'/$'\r\n'}" >"$file"
  WINEPREFIX=$pfx $QV_WINE regedit /S 'C:\qv-settings.reg' </dev/null >/dev/null 2>&1 || true
  rm -f "$file"
}

# Makes the template prefix once per machine: crash dialogs off, null display driver, no z: drive.
qv_wine_template() {
  local tpl=$QV_WINE_TEMPLATE
  [ -f "$tpl/.ready" ] && return 0
  mkdir -p "$QV_WINE_CACHE"
  (
    flock 8
    [ -f "$tpl/.ready" ] && exit 0
    rm -rf "$tpl"
    WINEPREFIX=$tpl DISPLAY= $QV_WINE wineboot -i >/dev/null 2>&1 || true
    qv_wine_regedit "$tpl" '[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"="null"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Auto"="1"
"Debugger"=""'
    WINEPREFIX=$tpl wineserver -w
    rm -f "$tpl/dosdevices/z:"
    touch "$tpl/.ready"
  ) 8>"$QV_WINE_CACHE/.template-$WINEARCH.lock"
}

# Writes, once per prefix, the prefix's own settings, in one Wine process:
# - the x11 prefix draws on the display (the template's null driver is removed);
# - the build's recorder b:\bin\qv_url_recorder.exe handles http, https and
#   com.epicgames.launcher, so that a shell open of such an address under test is appended to
#   d:\shell_opens.txt instead of reaching a browser or the Epic client;
# - the build's double of the Internet Explorer control b:\bin\doubles\ie_browser_double.dll is
#   the control's COM class: a process whose environment holds QV_IE_SCENARIO gets the pages of
#   that scenario (the roads of the halls with their own IE login window; Wine has no HTML engine
#   here), every other process the system's control through it.
qv_wine_settings() {
  local root=$1 mode=$2 pfx=$3 scheme reg=""
  [ -f "$pfx/.settings" ] && return 0
  if [ "$mode" = x11 ]; then
    reg='[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Graphics"=-

'
  fi
  for scheme in http https com.epicgames.launcher; do
    reg+="[HKEY_CLASSES_ROOT\\$scheme]
@=\"URL:$scheme\"
\"URL Protocol\"=\"\"

[HKEY_CLASSES_ROOT\\$scheme\\shell\\open\\command]
@=\"\\\"b:\\\\bin\\\\qv_url_recorder.exe\\\" \\\"%1\\\"\"

"
  done
  reg+='[HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{8856F961-340A-11D0-A96B-00C04FD705A2}\InprocServer32]
@="b:\\bin\\doubles\\ie_browser_double.dll"
"ThreadingModel"="Apartment"'
  (
    flock 8
    [ -f "$pfx/.settings" ] && exit 0
    qv_wine_regedit "$pfx" "$reg"
    touch "$pfx/.settings"
  ) 8>"$root/wine/.settings-$mode.lock"
}

# The Wine sessions of a tree. A test whose programs share something session-wide with another
# test's (a named mutex or pipe, the list of processes it ends, the launcher's instance lock, the
# windows a player double answers) runs in a session of its own: the lanes 1..N are prefixes of
# their own beside the tree's, lane 0, where the other tests run. ctest hands each such test a free
# lane (the resource wine_session, see qv_wine_lanes); QV_WINE_LANE names the one in use.
qv_wine_prefix_of() { # ROOT MODE [LANE]: sets QV_PREFIX to the prefix's path
  local lane=${3:-0}
  if [ "$lane" = 0 ]; then QV_PREFIX=$1/wine/prefix-$2; else QV_PREFIX=$1/wine/prefix-$2-$lane; fi
}

# qv_read_first_line VAR FILE: VAR is FILE's first line (a file without a final newline too).
qv_read_first_line() { IFS= read -r "$1" <"$2" || [ -n "${!1}" ]; }

# qv_prefix_arch_is PREFIX WINEARCH: the prefix was made for that architecture (its system.reg
# says so near its top: read there, not through the whole file).
qv_prefix_arch_is() {
  local line n=0
  while [ "$n" -lt 10 ] && IFS= read -r line; do
    [ "${line%$'\r'}" = "#arch=$2" ] && return 0
    n=$((n + 1))
  done <"$1/system.reg"
  return 1
}

# qv_link DRIVE TARGET: the drive link points at TARGET (made or replaced only when it does not:
# every program start asks for its drives, and a process start is dear under the emulator's load).
qv_link() {
  [ -L "$1" ] && [ "$1" -ef "$2" ] && return 0
  ln -sfn "$2" "$1"
}

# The template's program files, which Wine only reads once the template is made (no update runs in
# a prefix made from it: its update stamp is copied with it).
QV_WINE_SHARED_FILES='.*\.\(dll\|exe\|sys\|drv\|ocx\|cpl\|acm\|nls\|tlb\|ds\)'
# qv_wine_copy_template PREFIX: a new prefix from the template. Its program files are hard links to
# the template's, every other file (the registry, the .ini files Wine rewrites in place) a copy of
# its own: a whole copy took 1.3 GB of disk and most of a minute per prefix, and a tree makes six
# or more of them.
qv_wine_copy_template() {
  local f
  # (A cache on another file system than the tree's cannot link: a whole copy there.)
  if ! cp -al "$QV_WINE_TEMPLATE" "$1" 2>/dev/null; then
    rm -rf "$1"
    cp -a "$QV_WINE_TEMPLATE" "$1"
    return
  fi
  while IFS= read -r -d '' f; do
    cp -p --remove-destination "$QV_WINE_TEMPLATE/${f#"$1"/}" "$f" || return 1
  done < <(find "$1" -type f ! -regex "$QV_WINE_SHARED_FILES" -print0)
}

# Makes (once) and selects the prefix of build tree $1 for display mode $2 (null or x11) and
# architecture $3 (i686 or x86_64), in the lane QV_WINE_LANE (0 when unset).
# Each test's program start runs this: it starts no other process once the prefix is made.
qv_wine_prepare() {
  local root=$1 mode=$2 pfx
  qv_wine_arch "${3:-i686}"
  qv_wine_prefix_of "$root" "$mode" "${QV_WINE_LANE:-0}"
  pfx=$QV_PREFIX
  [ -d "$root/wine/d" ] || mkdir -p "$root/wine/d"
  # A folder whose programs ran as the other architecture before (the demo's) gets a new prefix.
  if [ -f "$pfx/.ready" ] && ! qv_prefix_arch_is "$pfx" "$WINEARCH" 2>/dev/null; then
    rm -f "$pfx/.ready" "$pfx/.settings"
  fi
  if [ ! -f "$pfx/.ready" ]; then
    qv_wine_template
    (
      flock 8
      if [ ! -f "$pfx/.ready" ]; then
        rm -rf "$pfx"
        qv_wine_copy_template "$pfx"
        rm -f "$pfx/.ready"
        # Its first run starts the system processes; do that here, so that they do not hold a
        # test's output pipes open. The template is up to date (its update stamp is copied with
        # it), so no update runs: an update (-u) took twice as long, and far more emulated.
        WINEPREFIX=$pfx $QV_WINE wineboot </dev/null >/dev/null 2>&1 || true
        WINEPREFIX=$pfx wineserver -w >/dev/null 2>&1 || true
        touch "$pfx/.ready"
      fi
    ) 8>"$pfx.lock"
  fi
  qv_link "$pfx/dosdevices/d:" "$root/wine/d"
  qv_link "$pfx/dosdevices/b:" "$root"
  if [ -e "$pfx/dosdevices/z:" ] || [ -L "$pfx/dosdevices/z:" ]; then rm -f "$pfx/dosdevices/z:"; fi
  qv_wine_settings "$root" "$mode" "$pfx"
  export WINEPREFIX=$pfx
  if [ "$mode" = x11 ]; then
    local dfile=$root/wine/d/xvfb.display
    # (An empty file must not fail the caller, which runs under errexit: DISPLAY is then empty.)
    if [ -f "$dfile" ]; then qv_read_first_line DISPLAY "$dfile" || true; export DISPLAY; fi
  else
    unset DISPLAY
  fi
}

# Starts a persistent Wine session for the prefix selected by qv_wine_prepare, with its system
# processes already running: a test process that started them would pass them its output pipes,
# and ctest would wait for those pipes until its time-out.
qv_wine_session() {
  # A server that the set-up steps started may still be lingering; a second one cannot start
  # beside it (wineserver exits with 2), so wait for it to end first.
  wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
  $QV_WINE wineboot </dev/null >/dev/null 2>&1 || true
}

# The number of lanes: QV_WINE_LANES, else half the cores (at least 2). A lane's tests start Wine
# processes one after another, mostly waiting on them; more lanes than that would only share the
# cores among more of them.
qv_wine_lane_count() {
  local n=${QV_WINE_LANES:-$((($(nproc) + 1) / 2))}
  [ "$n" -ge 2 ] 2>/dev/null || n=2
  echo "$n"
}

# qv_wine_lanes ROOT ARCH N [prepare]: makes the lanes 1..N of the tree's null display (the lane
# tests' display) and starts each one's persistent session (only makes them with "prepare"), and
# writes the ctest resource file that offers the N lanes (ctest --resource-spec-file
# ROOT/wine/sessions.json). Lanes made by an earlier run are kept.
qv_wine_lanes() {
  local root=$1 arch=$2 n=$3 lane ids=""
  for lane in $(seq 1 "$n"); do
    if [ "${4:-}" = prepare ]; then
      (export QV_WINE_LANE=$lane && qv_wine_prepare "$root" null "$arch") &
    else
      (export QV_WINE_LANE=$lane && qv_wine_prepare "$root" null "$arch" && qv_wine_session) &
    fi
  done
  wait
  for lane in $(seq 1 "$n"); do ids+="${ids:+,}{\"id\": \"$lane\", \"slots\": 1}"; done
  printf '{"version": {"major": 1, "minor": 0}, "local": [{"wine_session": [%s]}]}\n' "$ids" \
    >"$root/wine/sessions.json"
}

# qv_wine_stop_all ROOT: ends the Wine servers of every prefix of the tree, its lanes' too.
qv_wine_stop_all() {
  local pfx
  for pfx in "$1"/wine/prefix-*/; do
    # A prefix whose server has ended already makes wineserver -k fail: not an error here.
    [ -d "$pfx" ] || continue
    WINEPREFIX=${pfx%/} wineserver -k </dev/null >/dev/null 2>&1 || true
  done
}

# qv_wine_lane_given: the lane ctest handed the running test (CTEST_RESOURCE_GROUP_0_WINE_SESSION
# is "id:K,slots:1"), or nothing when ctest ran without the resource file.
qv_wine_lane_given() {
  local given=${CTEST_RESOURCE_GROUP_0_WINE_SESSION:-}
  [ -n "$given" ] || return 0
  given=${given#id:}
  echo "${given%%,*}"
}
