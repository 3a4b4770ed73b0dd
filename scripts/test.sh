#!/usr/bin/env bash
# Installs what is missing (building and testing), builds the default preset and runs every test
# with the servers it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh all
bash scripts/build.sh default "$@"
bash scripts/with-test-servers.sh ctest --preset default
