#!/usr/bin/env bash
# Runs a command beside the loopback servers the integration tests talk to, and stops them after it:
#
#   scripts/with-test-servers.sh [--only NAME[,NAME...]] COMMAND [ARGUMENT...]
#
# --only starts just the servers named; without it, those named in NIVOLO_TEST_SERVERS (separated by
# spaces or commas), else every server. A server whose programs are missing is skipped with a note;
# the tests that need it then skip themselves. Servers:
#   keychain  a Secret Service (gnome-keyring, unlocked) on a D-Bus session bus of its own
#   http      scripts/test-http-server.py on 127.0.0.1:8088: files the tests write under
#             NIVOLO_TEST_HTTP_ROOT, served at NIVOLO_TEST_HTTP_URL, with redirections, errors,
#             logins and stalls (see the script)
#   xmlrpc    scripts/test-xmlrpc-server.py on 127.0.0.1:8082: a weblog speaking MetaWeblog, Blogger
#             and WordPress calls, at NIVOLO_TEST_XMLRPC_URL (the base; the endpoint is /RPC2)
#
# Each server is one function, server_<name>: it starts the server, waits until it answers and
# registers how to stop it with stop_on_exit. Adding a server is adding its function and its name to
# SERVERS. Scratch files go under NIVOLO_TEST_TMP, which is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

SERVERS=(keychain http xmlrpc)

stop_commands=()

# Runs the given command when the script ends, before the scratch folder goes; last registered, first run.
stop_on_exit() {
  stop_commands+=("$(printf '%q ' "$@")")
}

stop_all() {
  local index
  for ((index = ${#stop_commands[@]} - 1; index >= 0; index--)); do
    eval "${stop_commands[index]}" >/dev/null 2>&1 || true
  done
  rm -rf "$NIVOLO_TEST_TMP"
}

# Retries a command every 0.1 s until it succeeds, for at most the given seconds.
wait_until() {
  local seconds="$1" attempt
  shift
  for ((attempt = 0; attempt < seconds * 10; attempt++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

missing_programs() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null 2>&1 || printf '%s ' "$program"
  done
}

# The daemon gets a throw-away HOME and XDG_DATA_HOME, so that no real keyring is touched; the
# command finds it through DBUS_SESSION_BUS_ADDRESS. Killing the bus ends the daemon too.
server_keychain() {
  local missing
  missing="$(missing_programs gnome-keyring-daemon dbus-daemon dbus-send)"
  if [ -n "$missing" ]; then
    echo "with-test-servers: keychain skipped (missing: $missing)" >&2
    return 0
  fi
  local folder="$NIVOLO_TEST_TMP/keychain" bus
  mkdir -p "$folder/home" "$folder/data"
  bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  stop_on_exit kill "$(sed -n 2p <<<"$bus")"
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
  # Its "Failed to set fd limit" complaint is harmless.
  echo -n nivolo-test | HOME="$folder/home" XDG_DATA_HOME="$folder/data" \
    gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon forks before it owns its bus name.
  if ! wait_until 10 bash -c 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q "boolean true"'; then
    echo "with-test-servers: the Secret Service did not appear on the bus within 10 s" >&2
  fi
}

# The tests put their fixtures in a folder of their own under the root and fetch them through
# $NIVOLO_TEST_HTTP_URL/files/.
server_http() {
  local missing
  missing="$(missing_programs python3 curl)"
  if [ -n "$missing" ]; then
    echo "with-test-servers: http skipped (missing: $missing)" >&2
    return 0
  fi
  local root="$NIVOLO_TEST_TMP/http" port=8088
  mkdir -p "$root"
  python3 scripts/test-http-server.py "$port" "$root" &
  stop_on_exit kill "$!"
  if ! wait_until 10 curl -sf -o /dev/null "http://127.0.0.1:$port/status/200"; then
    echo "with-test-servers: the HTTP server did not answer on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_HTTP_URL="http://127.0.0.1:$port" NIVOLO_TEST_HTTP_ROOT="$root"
}

# Python's own XML-RPC server; the tests reset its weblog before each case.
server_xmlrpc() {
  local missing
  missing="$(missing_programs python3 curl)"
  if [ -n "$missing" ]; then
    echo "with-test-servers: xmlrpc skipped (missing: $missing)" >&2
    return 0
  fi
  local port=8082
  python3 scripts/test-xmlrpc-server.py "$port" >/dev/null &
  stop_on_exit kill "$!"
  if ! wait_until 10 curl -s -o /dev/null -H 'Content-Type: text/xml' \
      --data '<?xml version="1.0"?><methodCall><methodName>test.reset</methodName><params/></methodCall>' \
      "http://127.0.0.1:$port/RPC2"; then
    echo "with-test-servers: the XML-RPC server did not answer on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_XMLRPC_URL="http://127.0.0.1:$port"
}

selected="${NIVOLO_TEST_SERVERS:-${SERVERS[*]}}"
if [ "${1:-}" = "--only" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--only NAME[,NAME...]] COMMAND [ARGUMENT...]" >&2; exit 2; }
  selected="$2"
  shift 2
fi
read -r -a selected <<<"${selected//,/ }"
for name in "${selected[@]}"; do
  if ! declare -F "server_$name" >/dev/null; then
    echo "with-test-servers: no server \"$name\" (known: ${SERVERS[*]})" >&2
    exit 2
  fi
done
[ $# -ge 1 ] || { echo "usage: $0 [--only NAME[,NAME...]] COMMAND [ARGUMENT...]" >&2; exit 2; }

export NIVOLO_TEST_TMP="$(mktemp -d)"
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for name in "${selected[@]}"; do
  "server_$name"
done
"$@"
