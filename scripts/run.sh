#!/usr/bin/env bash
# Builds and starts the desktop application (under Xvfb when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting the application under Xvfb."
  exec xvfb-run -a -s "-screen 0 1600x1000x24" build/velmora-business "$@"
fi
exec build/velmora-business "$@"
