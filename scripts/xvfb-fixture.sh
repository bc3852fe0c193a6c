#!/usr/bin/env bash
# Starts or stops the Xvfb display that the screen tests of one build tree share.
#   xvfb-fixture.sh start|stop SCRATCH_DIR
set -euo pipefail
action=$1; dir=$2
mkdir -p "$dir"
pidf=$dir/xvfb.pid; dispf=$dir/xvfb.display
case "$action" in
  start)
    if [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null; then exit 0; fi
    # A display number of our own: the first free one from 90.
    for n in $(seq 90 140); do
      [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
    done
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    echo $! >"$pidf"
    for _ in $(seq 1 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
    echo ":$n" >"$dispf"
    ;;
  stop)
    if [ -f "$pidf" ]; then kill "$(cat "$pidf")" 2>/dev/null || true; rm -f "$pidf" "$dispf"; fi
    ;;
esac
