#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Nivolo needs.
# Idempotent; run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-tools-dev qt6-tools-dev-tools
  libgl-dev libxkbcommon-dev
  libicu-dev libsqlite3-dev sqlite3 libxml2-dev libxml2-utils shared-mime-info
  libcurl4-openssl-dev libssh2-1-dev libssl-dev openssl libsodium-dev
  libcmark-dev cmark libplist-dev libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-bin
  libavformat-dev libavcodec-dev libavutil-dev ffmpeg libtag1-dev
  python3 python3-feedparser imagemagick
  gobjc libgnustep-base-dev
  libpq-dev postgresql
  vsftpd openssh-server sshpass apache2 apache2-utils
  radosgw ceph-mon ceph-osd
  wordpress php-cli php-xml php-mysql mariadb-server
  xvfb xauth fonts-dejavu-core qt6-svg-dev xdg-utils
)
# Tests: driving the real window under Xvfb, and the checks of the desktop and AppStream files.
packages+=(xdotool desktop-file-utils appstream)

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
