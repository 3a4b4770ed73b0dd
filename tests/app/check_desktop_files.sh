#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what the desktop reads from it: the launchers
# and the AppStream description validate cleanly (with its releases and a screenshot), the man
# pages read, the installed programs answer --help, --version and an unknown option without a
# display, and once the desktop database is rebuilt the launchers are the defaults for the types
# they declare, Sharlet shown in the launcher.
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
grep -q '<release version=' "$metainfo" && grep -q '<screenshot' "$metainfo" \
  || { echo "the AppStream description has no release or no screenshot"; exit 1; }
if grep -q '^NoDisplay=true' "$sharlet"; then
  echo "Sharlet is hidden from the launcher"
  exit 1
fi

for page in nivolo nivoloctl sharlet; do
  file="$share/man/man1/$page.1"
  test -f "$file" || { echo "no man page $file"; exit 1; }
  warnings=$(MANWIDTH=80 man -l --warnings "$file" 2>&1 >/dev/null) || { echo "man -l $file failed"; exit 1; }
  if [ -n "$warnings" ]; then
    echo "man -l $file: $warnings"
    exit 1
  fi
done

# Without a display, as from a terminal over ssh.
bin="$scratch/prefix/bin"
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
# The sanitizer build links its modules as shared libraries that stay in the build tree (that build
# is never installed for use): its installed programs find them there.
modules=$(find "$(cd "$build" && pwd)/src" -name 'libnvl_*.so' -printf '%h\n' | sort -u | paste -sd: -)
if [ -n "$modules" ]; then
  nodisplay+=("LD_LIBRARY_PATH=$modules${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
fi
"${nodisplay[@]}" "$bin/sharlet" --help | grep -q '^Usage: sharlet' || { echo "sharlet --help"; exit 1; }
"${nodisplay[@]}" "$bin/nivoloctl" --version | grep -Eqx 'nivoloctl [0-9.]+' || { echo "nivoloctl --version"; exit 1; }
status=0
output=$("${nodisplay[@]}" "$bin/nivolo" --frobnicate 2>&1) || status=$?
if [ "$status" -ne 64 ] || [[ "$output" != *"unknown option --frobnicate"* ]]; then
  echo "nivolo --frobnicate exited $status: $output"
  exit 1
fi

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
grep -q 'text/uri-list=.*com.corvantine.Nivolo.Sharlet.desktop' "$share/applications/mimeinfo.cache" \
  || { echo "Sharlet does not take text/uri-list"; exit 1; }
echo "desktop files valid; Nivolo and Sharlet are the defaults for their types"
