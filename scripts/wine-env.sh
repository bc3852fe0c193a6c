# Shared by the Wine wrapper and the test command: the Wine settings and the prefixes of a build.
# shellcheck shell=bash

export WINEDEBUG=-all
# No Mono or Gecko install prompts when a prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

QV_WINE_CACHE=${QV_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/qvlauncher-deps}/wine

# Some hosts run 64-bit user code only: 32-bit Linux programs, and so wine32, cannot start there.
qv_host_runs_32bit() { /lib/ld-linux.so.2 --version >/dev/null 2>&1; }

# Selects Wine for programs of architecture $1 (i686 or x86_64): QV_WINE is the loader to run.
qv_wine_arch() {
  if [ "$1" = x86_64 ]; then
    export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64 QV_WINE=/usr/lib/wine/wine64
  else
    export WINEARCH=win32 QV_WINE=wine
    unset WINELOADER
  fi
  QV_WINE_TEMPLATE=$QV_WINE_CACHE/template-$WINEARCH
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
    WINEPREFIX=$tpl $QV_WINE reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 || true
    WINEPREFIX=$tpl $QV_WINE reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
    WINEPREFIX=$tpl $QV_WINE reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1 || true
    WINEPREFIX=$tpl $QV_WINE reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d "" /f >/dev/null 2>&1 || true
    WINEPREFIX=$tpl wineserver -w
    rm -f "$tpl/dosdevices/z:"
    touch "$tpl/.ready"
  ) 8>"$QV_WINE_CACHE/.template-$WINEARCH.lock"
}

# Registers, once per prefix, the build's recorder b:\bin\qv_url_recorder.exe as the handler of
# http, https and com.epicgames.launcher, so that a shell open of such an address under test is
# appended to d:\shell_opens.txt instead of reaching a browser or the Epic client.
qv_wine_recorders() {
  local root=$1 mode=$2 pfx=$3 scheme
  [ -f "$pfx/.recorders" ] && return 0
  (
    flock 8
    [ -f "$pfx/.recorders" ] && exit 0
    for scheme in http https com.epicgames.launcher; do
      WINEPREFIX=$pfx $QV_WINE reg add "HKCR\\$scheme" /ve /d "URL:$scheme" /f >/dev/null 2>&1 || true
      WINEPREFIX=$pfx $QV_WINE reg add "HKCR\\$scheme" /v "URL Protocol" /d "" /f >/dev/null 2>&1 || true
      WINEPREFIX=$pfx $QV_WINE reg add "HKCR\\$scheme\\shell\\open\\command" /ve \
        /d '"b:\bin\qv_url_recorder.exe" "%1"' /f >/dev/null 2>&1 || true
    done
    touch "$pfx/.recorders"
  ) 8>"$root/wine/.recorders-$mode.lock"
}

# Registers, once per prefix, the build's double of the Internet Explorer control
# b:\bin\doubles\ie_browser_double.dll as the control's COM class: a process whose environment holds
# QV_IE_SCENARIO gets the pages of that scenario (the roads of the halls with their own IE login
# window; Wine has no HTML engine here), every other process the system's control through it.
qv_wine_ie_double() {
  local root=$1 mode=$2 pfx=$3
  [ -f "$pfx/.ie-double" ] && return 0
  (
    flock 8
    [ -f "$pfx/.ie-double" ] && exit 0
    WINEPREFIX=$pfx $QV_WINE reg add 'HKLM\Software\Classes\CLSID\{8856F961-340A-11D0-A96B-00C04FD705A2}\InprocServer32' \
      /ve /d 'b:\bin\doubles\ie_browser_double.dll' /f >/dev/null 2>&1 || true
    WINEPREFIX=$pfx $QV_WINE reg add 'HKLM\Software\Classes\CLSID\{8856F961-340A-11D0-A96B-00C04FD705A2}\InprocServer32' \
      /v ThreadingModel /d Apartment /f >/dev/null 2>&1 || true
    touch "$pfx/.ie-double"
  ) 8>"$root/wine/.ie-double-$mode.lock"
}

# Makes (once) and selects the prefix of build tree $1 for display mode $2 (null or x11) and
# architecture $3 (i686 or x86_64).
qv_wine_prepare() {
  local root=$1 mode=$2 pfx
  qv_wine_arch "${3:-i686}"
  pfx=$root/wine/prefix-$mode
  mkdir -p "$root/wine/d"
  # A folder whose programs ran as the other architecture before (the demo's) gets a new prefix.
  if [ -f "$pfx/.ready" ] && ! grep -q "^#arch=$WINEARCH" "$pfx/system.reg" 2>/dev/null; then
    rm -f "$pfx/.ready" "$pfx/.recorders" "$pfx/.ie-double"
  fi
  if [ ! -f "$pfx/.ready" ]; then
    qv_wine_template
    (
      flock 8
      if [ ! -f "$pfx/.ready" ]; then
        rm -rf "$pfx"
        cp -a "$QV_WINE_TEMPLATE" "$pfx"
        rm -f "$pfx/.ready"
        if [ "$mode" = x11 ]; then
          WINEPREFIX=$pfx $QV_WINE reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
        fi
        # A copied prefix is brought up to date on its first run; do that here, so that the
        # helper processes it starts do not hold a test's output pipes open.
        WINEPREFIX=$pfx $QV_WINE wineboot -u </dev/null >/dev/null 2>&1 || true
        WINEPREFIX=$pfx wineserver -w >/dev/null 2>&1 || true
        touch "$pfx/.ready"
      fi
    ) 8>"$root/wine/.prefix-$mode.lock"
  fi
  ln -sfn "$root/wine/d" "$pfx/dosdevices/d:"
  ln -sfn "$root" "$pfx/dosdevices/b:"
  rm -f "$pfx/dosdevices/z:"
  qv_wine_recorders "$root" "$mode" "$pfx"
  qv_wine_ie_double "$root" "$mode" "$pfx"
  export WINEPREFIX=$pfx
  if [ "$mode" = x11 ]; then
    local dfile=$root/wine/d/xvfb.display
    if [ -f "$dfile" ]; then export DISPLAY=$(cat "$dfile"); fi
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
