#!/bin/sh
# Runs one test program in folders of its own, so that nothing it writes reaches the real home:
# a fresh HOME, XDG_CONFIG_HOME, XDG_DATA_HOME (and with it the Trash), XDG_CACHE_HOME,
# XDG_RUNTIME_DIR and container folder, all removed afterwards. The real session bus is out of
# reach too: a test sees only the throw-away keyring session of scripts/with-test-servers.sh,
# whose address that script passes in NIVOLO_TEST_DBUS_SESSION_BUS_ADDRESS.
#
#   run-isolated-test.sh PROGRAM [ARGUMENT...]
set -eu
folder="$(mktemp -d "${TMPDIR:-/tmp}/nivolo-test.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$folder/home" "$folder/config" "$folder/data" "$folder/cache" "$folder/runtime" "$folder/container"
chmod 700 "$folder/runtime"
export HOME="$folder/home" XDG_CONFIG_HOME="$folder/config" XDG_DATA_HOME="$folder/data" \
  XDG_CACHE_HOME="$folder/cache" XDG_RUNTIME_DIR="$folder/runtime" NIVOLO_CONTAINER_DIR="$folder/container"
if [ -n "${NIVOLO_TEST_DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  export DBUS_SESSION_BUS_ADDRESS="$NIVOLO_TEST_DBUS_SESSION_BUS_ADDRESS"
else
  unset DBUS_SESSION_BUS_ADDRESS
fi
# Not exec: the folders go when the program ends.
status=0
"$@" || status=$?
exit "$status"
