#!/usr/bin/env bash
# Builds the plug-in and runs it in the model host: demo by default, or the
# model host's other modes (scripts/demo.sh --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/build.sh"
exec "$build/wine-run.sh" "$build/bin/modelhost.exe" "${@:-demo}"
