#!/usr/bin/env bash
# Installs what building and running Nivolo needs (no test servers), builds the application and its
# helpers (Sharlet, and nivoloctl for scripts) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target nivolo sharlet nivoloctl crashlet
# Run as root (a container, CI), Chromium ends the whole process unless the web engine's sandbox is
# off; Nivolo never turns it off by itself (its preview shows a notice instead), so say so here,
# where the person starting it as root chose to.
if [ "$(id -u)" -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
exec ./build/default/src/app/nivolo "$@"
