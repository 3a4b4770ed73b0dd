#!/usr/bin/env bash
# Runs a command with the loopback servers the integration tests talk to.
# (None are needed yet; servers are started here as the tests that use them arrive.)
set -euo pipefail
cd "$(dirname "$0")/.."
export NIVOLO_TEST_TMP="$(mktemp -d)"
trap 'rm -rf "$NIVOLO_TEST_TMP"' EXIT
"$@"
