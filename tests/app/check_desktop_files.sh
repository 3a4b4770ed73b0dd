#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what the desktop reads from it: the launcher
# and the AppStream description validate cleanly, and once the desktop database is rebuilt the
# launcher is the default for the feed formats it declares.
# Usage: check_desktop_files.sh BUILD_DIR
set -euo pipefail
build="$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
share="$scratch/prefix/share"
desktop="$share/applications/com.corvantine.Nivolo.desktop"
metainfo="$share/metainfo/com.corvantine.Nivolo.metainfo.xml"
sharlet="$share/applications/com.corvantine.Nivolo.Sharlet.desktop"
test -f "$desktop" && test -f "$metainfo" && test -f "$sharlet"

for file in "$desktop" "$sharlet"; do
  output=$(desktop-file-validate "$file" 2>&1) || { echo "$output"; exit 1; }
  if [ -n "$output" ]; then
    echo "desktop-file-validate: $output"
    exit 1
  fi
done
appstreamcli validate --no-net "$metainfo"

# Only the scratch prefix is searched, so no other program on this machine takes the types.
update-desktop-database "$share/applications"
export XDG_DATA_HOME="$scratch/home" XDG_DATA_DIRS="$share" XDG_CONFIG_HOME="$scratch/config"
export XDG_CONFIG_DIRS="$scratch/config" XDG_CURRENT_DESKTOP="" DESKTOP_SESSION=""
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
for type in application/rss+xml application/atom+xml application/rdf+xml application/x-nivolo-nvlfeed \
  x-scheme-handler/nivolo; do
  default=$(xdg-mime query default "$type")
  if [ "$default" != "com.corvantine.Nivolo.desktop" ]; then
    echo "xdg-mime names '$default' for $type"
    exit 1
  fi
done
default=$(xdg-mime query default x-scheme-handler/nivolo-share)
if [ "$default" != "com.corvantine.Nivolo.Sharlet.desktop" ]; then
  echo "xdg-mime names '$default' for x-scheme-handler/nivolo-share"
  exit 1
fi
echo "desktop files valid; Nivolo and Sharlet are the defaults for their types"
