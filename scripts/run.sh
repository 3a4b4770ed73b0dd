#!/usr/bin/env bash
# Installs what building and running Nivolo needs (no test servers), builds the application alone
# and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build
cmake --preset default >/dev/null
cmake --build --preset default --target nivolo sharlet
exec ./build/default/src/app/nivolo "$@"
