#!/bin/sh
# Activation: the build is installed with `cmake --install` under a prefix given at install time;
# on a private bus whose services folder is the installed one, a gdbus call starts the installed
# nivolo and is answered once the library has loaded; a termination signal then saves and quits it.
#   activation.sh BUILD_DIRECTORY
set -eu
build="$1"
folder="$(mktemp -d "${TMPDIR:-/tmp}/nivolo-activation.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
. "$(dirname "$0")/installed_bus.sh"
service="$prefix/share/dbus-1/services/com.corvantine.Nivolo.service"
grep -qx "Exec=$prefix/bin/nivolo" "$service" || { echo "the installed service file names another program:"; cat "$service"; exit 1; }
export QT_QPA_PLATFORM=offscreen
dbus-run-session --config-file="$folder/bus.conf" -- sh -c '
  set -eu
  answer=$(gdbus call --session --timeout 120 -d com.corvantine.Nivolo -o /com/corvantine/Nivolo \
    -m org.freedesktop.DBus.Properties.Get com.corvantine.Nivolo.Scripting rootFolder)
  echo "answered: $answer"
  pid=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.GetConnectionUnixProcessID com.corvantine.Nivolo | sed "s/[^0-9]*uint32 \([0-9]*\).*/\1/")
  kill -TERM "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then echo "nivolo did not quit"; kill -KILL "$pid"; exit 1; fi
  case "$answer" in *"/com/corvantine/Nivolo/rootFolder"*) ;; *) echo "unexpected answer"; exit 1 ;; esac
'
