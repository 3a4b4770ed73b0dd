#!/usr/bin/env bash
# Runs a command with the loopback servers the integration tests talk to:
# - a Secret Service (gnome-keyring, unlocked) in a D-Bus session of its own, with a throw-away
#   HOME and XDG_DATA_HOME so that no real keyring is touched; skipped when gnome-keyring-daemon
#   or dbus-run-session is missing (the keychain tests then skip themselves).
set -euo pipefail
cd "$(dirname "$0")/.."
export NIVOLO_TEST_TMP="$(mktemp -d)"
trap 'rm -rf "$NIVOLO_TEST_TMP"' EXIT

if command -v gnome-keyring-daemon >/dev/null 2>&1 && command -v dbus-run-session >/dev/null 2>&1; then
  mkdir -p "$NIVOLO_TEST_TMP/home" "$NIVOLO_TEST_TMP/data"
  chmod 700 "$NIVOLO_TEST_TMP"
  # The daemon forks before it owns its bus name: wait for the name (10 s at most). It ends with
  # the session's bus when the command is done. Its "Failed to set fd limit" complaint is harmless.
  HOME="$NIVOLO_TEST_TMP/home" XDG_DATA_HOME="$NIVOLO_TEST_TMP/data" \
    dbus-run-session -- bash -c '
      echo -n nivolo-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
      for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
          org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
        sleep 0.1
      done
      exec "$@"' with-keyring "$@"
else
  "$@"
fi
