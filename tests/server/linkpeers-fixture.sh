#!/usr/bin/env bash
# Starts or stops the TCP and WebSocket link peers that the link tests of one build tree share.
#   linkpeers-fixture.sh start|stop SCRATCH_DIR
# The port goes to SCRATCH_DIR/linkpeers.port, where the Wine wrapper finds it.
set -euo pipefail
action=$1; dir=$2
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$dir"
pidf=$dir/linkpeers.pid; portf=$dir/linkpeers.port
case "$action" in
  start)
    if [ -f "$pidf" ] && kill -0 "$(cat "$pidf")" 2>/dev/null && [ -f "$portf" ]; then exit 0; fi
    rm -f "$portf"
    nohup python3 "$here/link_peers.py" --port-file "$portf" >"$dir/linkpeers.log" 2>&1 &
    echo $! >"$pidf"
    for _ in $(seq 1 100); do [ -s "$portf" ] && exit 0; sleep 0.1; done
    echo "link peers did not start" >&2; exit 1
    ;;
  stop)
    if [ -f "$pidf" ]; then kill "$(cat "$pidf")" 2>/dev/null || true; rm -f "$pidf" "$portf"; fi
    ;;
esac
