#!/bin/sh
# Activation: on a private bus whose services folder holds a generated com.corvantine.Nivolo.service,
# a gdbus call starts nivolo and is answered once the library has loaded; a termination signal then
# saves and quits it.
#   activation.sh NIVOLO_EXECUTABLE
set -eu
nivolo="$1"
folder="$(mktemp -d "${TMPDIR:-/tmp}/nivolo-activation.XXXXXX")"
trap 'rm -rf "$folder"' EXIT
mkdir "$folder/services"
cat > "$folder/services/com.corvantine.Nivolo.service" <<SERVICE
[D-BUS Service]
Name=com.corvantine.Nivolo
Exec=$nivolo
SERVICE
cat > "$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$folder/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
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
