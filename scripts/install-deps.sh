#!/usr/bin/env bash
# Installs the Debian packages of one set, skipping those already installed:
#
#   scripts/install-deps.sh [build|test|all]
#
#   build  what building and running Nivolo needs (scripts/run.sh)
#   test   what the tests and benchmarks need beyond that: command-line tools they compare against,
#          the loopback servers of scripts/with-test-servers.sh, PostgreSQL, the virtual display
#   all    both (the default; .ci/run and scripts/test.sh)
#
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config git python3
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-tools-dev qt6-tools-dev-tools qt6-svg-dev
  libgl-dev libxkbcommon-dev
  libicu-dev libsqlite3-dev libxml2-dev shared-mime-info
  libcurl4-openssl-dev libssh2-1-dev libssl-dev libsodium-dev
  libcmark-dev libplist-dev libsecret-1-dev
  # Telephone numbers in podcast summaries (brings its runtime library libphonenumber8).
  libphonenumber-dev
  # The preview pane: web pages in Qt WebEngine, playback in Qt Multimedia on GStreamer.
  qt6-webengine-dev qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  libavformat-dev libavcodec-dev libavutil-dev libtag1-dev
  libpq-dev
  # Spelling: Enchant 2 with the English (US) dictionary.
  libenchant-2-dev hunspell-en-us
  fonts-dejavu-core xdg-utils zip
  # The Wayland platform plugin: without it Qt falls back to XWayland in a Wayland session.
  qt6-wayland
  # Qt's own translations (its dialogs' buttons and texts) for the user's language.
  qt6-translations-l10n
)

test_packages=(
  clang-format
  sqlite3 libxml2-utils openssl cmark ffmpeg file python3-feedparser python3-babel python3-pygments imagemagick
  libsecret-tools gnome-keyring dbus dbus-bin
  libglib2.0-bin python3-dbus
  gobjc libgnustep-base-dev
  postgresql
  vsftpd openssh-server sshpass apache2 apache2-utils
  radosgw ceph-mon ceph-osd
  wordpress php-cli php-xml php-mysql mariadb-server
  xvfb xauth unzip trash-cli
  # The publishing benchmarks' baseline (one curl process listing a folder).
  curl
  # Content types of the transcript fixtures, compared with what the item window shows.
  file
  # Driving the real window under Xvfb, and the checks of the desktop and AppStream files.
  xdotool desktop-file-utils appstream
  # A real notification server for the publish notice's test.
  dunst
  # Outside readers of the rich-text editor's output: html5lib parses it, tidy checks it.
  python3-html5lib tidy
  # Chapter frames written into the podcast preview's test files.
  python3-mutagen
  # The podcast clients' reader of the road tests' checker (tests/road/check_feed.py), beside feedparser.
  python3-podcastparser
)

case "${1:-all}" in
  build) packages=("${build_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [build|test|all]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
