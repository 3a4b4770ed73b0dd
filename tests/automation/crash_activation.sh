#!/bin/sh
# A crash, then a start by bus activation: the installed nivolo is started by a call and killed
# with SIGSEGV; the next call starts it again and is answered while the crash report waits for a
# person, and a termination then leaves the report to be offered at the next launch.
#   crash_activation.sh BUILD_DIRECTORY
set -eu
build="$1"
folder="$(mktemp -d "${TMPDIR:-/tmp}/nivolo-crash-activation.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
. "$(dirname "$0")/installed_bus.sh"
export QT_QPA_PLATFORM=offscreen
dbus-run-session --config-file="$folder/bus.conf" -- sh -c '
  set -eu
  # A call within the time a script waits by default (25 s), well short of it.
  call() { gdbus call --session --timeout 20 -d com.corvantine.Nivolo -o /com/corvantine/Nivolo \
    -m org.freedesktop.DBus.Properties.Get com.corvantine.Nivolo.Scripting rootFolder; }
  owner() { gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
    -m org.freedesktop.DBus.GetConnectionUnixProcessID com.corvantine.Nivolo | sed "s/[^0-9]*uint32 \([0-9]*\).*/\1/"; }
  gone() { for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done; return 1; }
  offered() { grep -rqs CVNCrashReporterLastCrashReportDate "$XDG_CONFIG_HOME" "$HOME/.config"; }

  call >/dev/null
  first=$(owner)
  kill -SEGV "$first"
  gone "$first" || { echo "nivolo did not end on SIGSEGV"; kill -KILL "$first"; exit 1; }

  answer=$(call) || { echo "the start after the crash did not answer"; exit 1; }
  echo "answered after the crash: $answer"
  case "$answer" in *"/com/corvantine/Nivolo/rootFolder"*) ;; *) echo "unexpected answer"; exit 1 ;; esac
  second=$(owner)
  [ "$second" != "$first" ] || { echo "not a new process"; exit 1; }
  kill -TERM "$second"
  gone "$second" || { echo "nivolo did not quit"; kill -KILL "$second"; exit 1; }
  # Nobody answered the report: it is not counted as offered.
  if offered; then echo "the report was marked as offered though nobody saw it"; exit 1; fi
'
