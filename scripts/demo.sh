#!/usr/bin/env bash
# Builds the plug-in and the model host and runs the plug-in in the model host: demo by default, or
# the model host's other modes and options (scripts/demo.sh --help). Works from any folder,
# Polish letters and spaces in its name included.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"

# The build's Wine prefix is made once (about 15 s); that runs beside the
# build, as soon as the configure step has written wine-run.sh.
warm=
if [ ! -f "$build/wineprefix/.ready" ]; then
  (
    for _ in $(seq 600); do
      [ -x "$build/wine-run.sh" ] && exec "$build/wine-run.sh" --init
      sleep 0.2
    done
  ) >/dev/null 2>&1 &
  warm=$!
  trap '[ -n "$warm" ] && kill "$warm" 2>/dev/null; true' EXIT
fi
# The demo needs the plug-in, the simulated host and the model host only.
"$root/scripts/build.sh" gcc modelhost
if [ -n "$warm" ]; then
  wait "$warm" || true
  warm=
fi
# With no arguments: the demo on the build's own demo folder, started afresh
# each time (build/bin/modelhost-demo holds only what earlier demos wrote).
# With arguments the model host gets them as they are, and replaces no file of
# a data folder unless --fresh is among them.
if [ $# -eq 0 ]; then
  set -- demo --fresh
fi
exec "$build/wine-run.sh" "$build/bin/modelhost.exe" "$@"
