#!/usr/bin/env bash
# Installs what is missing, builds the default preset and starts Nivolo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
exec ./build/default/src/app/nivolo "$@"
