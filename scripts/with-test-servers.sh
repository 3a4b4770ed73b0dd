#!/usr/bin/env bash
# Runs a command beside the loopback servers the integration tests talk to, and stops them after it:
#
#   scripts/with-test-servers.sh [--only NAME[,NAME...]] COMMAND [ARGUMENT...]
#
# --only starts just the servers named; without it, those named in NIVOLO_TEST_SERVERS (separated by
# spaces or commas), else every server. A server whose programs are missing is skipped with a note;
# the tests that need it then skip themselves. Servers:
#   keychain  a Secret Service (gnome-keyring, unlocked) on a D-Bus session bus of its own
#   http      scripts/test-http-server.py on a free loopback port: files the tests write under
#             NIVOLO_TEST_HTTP_ROOT, served at NIVOLO_TEST_HTTP_URL, with redirections, errors,
#             logins and stalls (see the script)
#   ftp       vsftpd (root only): FTP and explicit FTPS on one port, passive mode, a test user whose
#             files land in NIVOLO_TEST_FTP_ROOT; NIVOLO_TEST_FTP_URL, _USER, _PASSWORD and _CERT
#             (the server's self-signed certificate)
#   sftp      OpenSSH's sshd (root only) with a temporary host key: NIVOLO_TEST_SFTP_PORT takes password,
#             keyboard-interactive and key logins, _KBD_PORT only keyboard-interactive, _KEY_PORT only
#             keys; user _USER / _PASSWORD with home _HOME; _KEYS holds id_ed25519, id_ecdsa, id_rsa
#             (all authorized); _HOST_KEY is the host's public key
#   webdav    apache2 with mod_dav and Basic logins in a temporary server root (root only):
#             NIVOLO_TEST_WEBDAV_URL (a collection), _ROOT (its folder on disk), _USER, _PASSWORD
#   s3        Ceph's radosgw (root only) on a one-node RADOS cluster with a memory store, checking
#             Signature Version 4: endpoint NIVOLO_TEST_S3_ENDPOINT (host:port, over http, buckets in
#             the host name under "localhost"), keys NIVOLO_TEST_S3_ACCESS_KEY and _SECRET_KEY
#   xmlrpc    scripts/test-xmlrpc-server.py on a free loopback port: a weblog speaking MetaWeblog, Blogger
#             and WordPress calls, at NIVOLO_TEST_XMLRPC_URL (the base; the endpoint is /RPC2)
#   wordpress Debian's WordPress on MariaDB under `php -S` on a free loopback port (root only), freshly
#             installed: NIVOLO_TEST_WORDPRESS_URL (its xmlrpc.php), _USER, _PASSWORD (an administrator)
#             and _BLOG_ID
#
# Each server is one function, server_<name>: it starts the server, waits until it answers and
# registers how to stop it with stop_on_exit. Adding a server is adding its function and its name to
# SERVERS. Scratch files go under NIVOLO_TEST_TMP, which is removed at the end.
#
# Two runs can go on side by side on one machine: each makes system users of its own for FTP and
# SFTP (named after the run, deleted at the end), takes a passive FTP port range no other run holds,
# and listens on free ports; the tests read the user names from the variables exported here.
set -euo pipefail
cd "$(dirname "$0")/.."

SERVERS=(keychain http xmlrpc ftp sftp webdav s3 wordpress)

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

# Stops a daemon and waits up to 10 s for it to go (the Ceph daemons take a few seconds), then kills it.
stop_daemon() {
  local attempt
  kill "$1" 2>/dev/null || return 0
  for ((attempt = 0; attempt < 100; attempt++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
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

# A TCP port on 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

port_open() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# A self-signed certificate for 127.0.0.1 (cert.pem, key.pem) in the given folder.
make_certificate() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$1/key.pem" -out "$1/cert.pem" 2>/dev/null
}

# A system user of this run: NAME with HOME as its home folder and PASSWORD, deleted when the run
# ends. Users of earlier runs that ended without deleting theirs (their home folder is gone) go first.
make_run_user() {
  local name="$1" home="$2" password="$3" stale
  for stale in $(awk -F: '$1 ~ /^nvl(ftp|ssh)-/ {print $1 ":" $6}' /etc/passwd); do
    [ -d "${stale#*:}" ] || userdel -f "${stale%%:*}" >/dev/null 2>&1 || true
  done
  # useradd waits for the password file's lock only briefly; another run may hold it.
  if ! wait_until 30 useradd -M -d "$home" -s /bin/sh -p "$(openssl passwd -6 "$password")" "$name"; then
    echo "with-test-servers: could not make the user $name" >&2
    return 1
  fi
  stop_on_exit userdel -f "$name"
}

# Claims COUNT consecutive ports that no other run holds and nothing listens on, and sets
# claimed_port to the first (not in a subshell: the claim is released when the run ends). A claim is a
# folder holding the run's process id; one whose run is gone is taken over.
claimed_port=""
claim_port_range() {
  local count="$1" base port claim attempt
  local claims=/run/lock
  [ -d "$claims" ] || claims=/tmp
  for ((attempt = 0; attempt < 200; attempt++)); do
    base=$((20000 + (RANDOM % 240) * 50))
    claim="$claims/nivolo-test-ports-$base"
    if ! mkdir "$claim" 2>/dev/null; then
      if kill -0 "$(cat "$claim/pid" 2>/dev/null || echo 0)" 2>/dev/null; then continue; fi
      rm -rf "$claim"
      mkdir "$claim" 2>/dev/null || continue
    fi
    echo "$$" >"$claim/pid"
    for ((port = base; port < base + count; port++)); do
      if port_open "$port"; then break; fi
    done
    if ((port == base + count)); then
      stop_on_exit rm -rf "$claim"
      claimed_port="$base"
      return 0
    fi
    rm -rf "$claim"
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
  mkdir -p "$folder/home" "$folder/data" "$folder/config" "$folder/cache"
  # Services the bus starts on demand (dconf, a second keyring daemon) inherit its environment:
  # they too get the throw-away folders, never the caller's home.
  bus="$(HOME="$folder/home" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" \
    XDG_CACHE_HOME="$folder/cache" dbus-daemon --session --fork --print-address=1 --print-pid=1)"
  stop_on_exit kill "$(sed -n 2p <<<"$bus")"
  # The tests run in a session of their own (cmake/run-isolated-test.sh) and get this bus alone.
  export DBUS_SESSION_BUS_ADDRESS="$(sed -n 1p <<<"$bus")"
  export NIVOLO_TEST_DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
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
  local root="$NIVOLO_TEST_TMP/http" port
  port="$(free_port)"
  mkdir -p "$root"
  python3 scripts/test-http-server.py "$port" "$root" &
  stop_on_exit kill "$!"
  if ! wait_until 10 curl -sf -o /dev/null "http://127.0.0.1:$port/status/200"; then
    echo "with-test-servers: the HTTP server did not answer on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_HTTP_URL="http://127.0.0.1:$port" NIVOLO_TEST_HTTP_ROOT="$root"
}

# The login needs a real user (PAM), one of this run; its home is the chroot.
server_ftp() {
  local missing
  missing="$(missing_programs vsftpd openssl useradd userdel python3)"
  if [ -n "$missing" ] || [ "$(id -u)" -ne 0 ]; then
    echo "with-test-servers: ftp skipped (${missing:+missing: $missing}${missing:-needs root})" >&2
    return 0
  fi
  local folder="$NIVOLO_TEST_TMP/ftp" port user="nvlftp-$NIVOLO_TEST_RUN" passive
  mkdir -p "$folder/root" "$folder/empty"
  chmod 755 "$NIVOLO_TEST_TMP" "$folder"
  make_certificate "$folder"
  make_run_user "$user" "$folder/root" ftppass || return 0
  chown "$user" "$folder/root"
  if ! claim_port_range 50; then
    echo "with-test-servers: no free passive port range for vsftpd" >&2
    return 0
  fi
  passive="$claimed_port"
  port="$(free_port)"
  printf '%s\n' listen=YES listen_address=127.0.0.1 "listen_port=$port" background=NO anonymous_enable=NO \
    local_enable=YES write_enable=YES local_umask=022 "local_root=$folder/root" chroot_local_user=YES \
    allow_writeable_chroot=YES pam_service_name=vsftpd "secure_chroot_dir=$folder/empty" pasv_enable=YES \
    "pasv_min_port=$passive" "pasv_max_port=$((passive + 49))" delay_failed_login=0 "vsftpd_log_file=$folder/log" \
    log_ftp_protocol=YES ssl_enable=YES "rsa_cert_file=$folder/cert.pem" "rsa_private_key_file=$folder/key.pem" \
    ssl_ciphers=HIGH force_local_logins_ssl=NO force_local_data_ssl=NO >"$folder/vsftpd.conf"
  vsftpd "$folder/vsftpd.conf" &
  stop_on_exit kill "$!"
  if ! wait_until 10 port_open "$port"; then
    echo "with-test-servers: vsftpd did not listen on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_FTP_URL="ftp://127.0.0.1:$port" NIVOLO_TEST_FTP_ROOT="$folder/root" \
    NIVOLO_TEST_FTP_USER="$user" NIVOLO_TEST_FTP_PASSWORD=ftppass NIVOLO_TEST_FTP_CERT="$folder/cert.pem"
}

server_sftp() {
  local missing sshd
  missing="$(missing_programs sshd ssh-keygen openssl useradd userdel python3)"
  sshd="$(command -v sshd || true)"
  if [ -z "$sshd" ] && [ -x /usr/sbin/sshd ]; then sshd=/usr/sbin/sshd missing="${missing/sshd /}"; fi
  if [ -n "$missing" ] || [ "$(id -u)" -ne 0 ]; then
    echo "with-test-servers: sftp skipped (${missing:+missing: $missing}${missing:-needs root})" >&2
    return 0
  fi
  local folder="$NIVOLO_TEST_TMP/sftp" port kbd_port key_port type user="nvlssh-$NIVOLO_TEST_RUN"
  mkdir -p "$folder/home" "$folder/keys" /run/sshd
  chmod 755 "$NIVOLO_TEST_TMP" "$folder"
  ssh-keygen -q -t ed25519 -N '' -C host -f "$folder/host"
  for type in ed25519 ecdsa rsa; do
    ssh-keygen -q -t "$type" -N '' -C "$type" -f "$folder/keys/id_$type"
    cat "$folder/keys/id_$type.pub" >>"$folder/authorized_keys"
  done
  make_run_user "$user" "$folder/home" sshpass1 || return 0
  chown "$user" "$folder/home"
  port="$(free_port)" kbd_port="$(free_port)" key_port="$(free_port)"
  printf '%s\n' "Port $port" "Port $kbd_port" "Port $key_port" "ListenAddress 127.0.0.1" "HostKey $folder/host" \
    "PidFile $folder/sshd.pid" "AuthorizedKeysFile $folder/authorized_keys" "StrictModes no" \
    "PasswordAuthentication yes" "KbdInteractiveAuthentication yes" "UsePAM yes" "PermitRootLogin no" \
    "AllowUsers $user" "Subsystem sftp internal-sftp" "LogLevel VERBOSE" \
    "Match LocalPort $kbd_port" "PasswordAuthentication no" "PubkeyAuthentication no" \
    "Match LocalPort $key_port" "PasswordAuthentication no" "KbdInteractiveAuthentication no" >"$folder/sshd_config"
  if ! "$sshd" -t -f "$folder/sshd_config"; then
    echo "with-test-servers: sshd refused its configuration" >&2
    return 0
  fi
  "$sshd" -D -e -f "$folder/sshd_config" 2>"$folder/sshd.log" &
  stop_on_exit kill "$!"
  if ! wait_until 10 port_open "$key_port"; then
    echo "with-test-servers: sshd did not listen on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_SFTP_PORT="$port" NIVOLO_TEST_SFTP_KBD_PORT="$kbd_port" NIVOLO_TEST_SFTP_KEY_PORT="$key_port" \
    NIVOLO_TEST_SFTP_USER="$user" NIVOLO_TEST_SFTP_PASSWORD=sshpass1 NIVOLO_TEST_SFTP_HOME="$folder/home" \
    NIVOLO_TEST_SFTP_KEYS="$folder/keys" NIVOLO_TEST_SFTP_HOST_KEY="$folder/host.pub"
}

server_webdav() {
  local missing
  missing="$(missing_programs apache2 htpasswd python3)"
  if [ -n "$missing" ] || [ "$(id -u)" -ne 0 ] || [ ! -f /usr/lib/apache2/modules/mod_dav_fs.so ]; then
    echo "with-test-servers: webdav skipped (${missing:+missing: $missing}${missing:-needs root and mod_dav_fs})" >&2
    return 0
  fi
  local folder="$NIVOLO_TEST_TMP/webdav" port module
  mkdir -p "$folder/dav/site" "$folder/lock" "$folder/run"
  chmod 755 "$NIVOLO_TEST_TMP" "$folder"
  chown -R www-data: "$folder/dav" "$folder/lock"
  htpasswd -cbB "$folder/htpasswd" davuser davpass 2>/dev/null
  port="$(free_port)"
  {
    for module in mpm_event authn_core authn_file auth_basic authz_core authz_user dav dav_fs; do
      echo "LoadModule ${module}_module /usr/lib/apache2/modules/mod_$module.so"
    done
    printf '%s\n' "ServerRoot $folder" "ServerName 127.0.0.1" "Listen 127.0.0.1:$port" "PidFile $folder/run/pid" \
      "DefaultRuntimeDir $folder/run" "ErrorLog $folder/error.log" "User www-data" "Group www-data" \
      "StartServers 1" "ServerLimit 1" "ThreadsPerChild 8" "MaxRequestWorkers 8" "MinSpareThreads 1" \
      "MaxSpareThreads 8" "DocumentRoot $folder/dav" "DavLockDB $folder/lock/DavLock" "<Directory $folder/dav>" \
      "Dav On" "AuthType Basic" "AuthName dav" "AuthUserFile $folder/htpasswd" "Require valid-user" "</Directory>"
  } >"$folder/httpd.conf"
  if ! apache2 -t -f "$folder/httpd.conf" 2>/dev/null; then
    echo "with-test-servers: apache2 refused its configuration" >&2
    return 0
  fi
  apache2 -f "$folder/httpd.conf" -DFOREGROUND &
  stop_on_exit kill "$!"
  if ! wait_until 10 port_open "$port"; then
    echo "with-test-servers: apache2 did not listen on port $port within 10 s" >&2
    return 0
  fi
  export NIVOLO_TEST_WEBDAV_URL="http://127.0.0.1:$port/site" NIVOLO_TEST_WEBDAV_ROOT="$folder/dav/site" \
    NIVOLO_TEST_WEBDAV_USER=davuser NIVOLO_TEST_WEBDAV_PASSWORD=davpass
}

# A monitor, one OSD on a 1 GiB memory store and the gateway; buckets are reached as
# BUCKET.localhost:PORT ("rgw dns name"), which libcurl resolves to loopback by itself.
server_s3() {
  local missing attempt
  missing="$(missing_programs radosgw radosgw-admin ceph ceph-mon ceph-osd ceph-authtool monmaptool python3)"
  if [ -n "$missing" ] || [ "$(id -u)" -ne 0 ]; then
    echo "with-test-servers: s3 skipped (${missing:+missing: $missing}${missing:-needs root})" >&2
    return 0
  fi
  # Now and then the OSD never comes up (the monitor answers it "wrong fsid"); a fresh cluster does.
  for attempt in 1 2 3; do
    start_s3_cluster "$NIVOLO_TEST_TMP/s3-$attempt" && return 0
    echo "with-test-servers: s3 start $attempt failed" >&2
  done
}

# One try: 0 with the gateway answering and the variables exported, else everything of it stopped.
start_s3_cluster() {
  local folder="$1" fsid mon_port rgw_port pids=() pid
  mkdir -p "$folder"/{run,log,mon/ceph-a,osd/ceph-0}
  fsid="$(cat /proc/sys/kernel/random/uuid)"
  mon_port="$(free_port)" rgw_port="$(free_port)"
  local config=(-c "$folder/ceph.conf")
  printf '%s\n' "[global]" "fsid = $fsid" "mon host = v1:127.0.0.1:$mon_port" "public addr = 127.0.0.1" \
    "auth cluster required = none" "auth service required = none" "auth client required = none" \
    "osd pool default size = 1" "osd pool default min size = 1" "osd pool default pg num = 8" \
    "osd pool default pgp num = 8" "mon allow pool size one = true" "mon max pg per osd = 1000" \
    "mon data avail crit = 0" "osd objectstore = memstore" "memstore device bytes = 1073741824" \
    "osd crush chooseleaf type = 0" "run dir = $folder/run" "admin socket = $folder/run/\$name.asok" \
    "log file = $folder/log/\$name.log" "mon data = $folder/mon/\$cluster-\$id" \
    "osd data = $folder/osd/\$cluster-\$id" "keyring = $folder/keyring" "[client.rgw.a]" \
    "rgw frontends = beast endpoint=127.0.0.1:$rgw_port" "rgw dns name = localhost" >"$folder/ceph.conf"
  ceph-authtool --create-keyring "$folder/keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  monmaptool --create --fsid "$fsid" --addv a "v1:127.0.0.1:$mon_port" "$folder/monmap" >/dev/null
  if ! ceph-mon "${config[@]}" --mkfs -i a --monmap "$folder/monmap" >"$folder/log/mkfs.log" 2>&1; then
    echo "with-test-servers: ceph-mon could not make its store" >&2
    return 1
  fi
  ceph-mon "${config[@]}" -i a -f >>"$folder/log/mon.out" 2>&1 &
  pids+=("$!")
  stop_on_exit stop_daemon "$!"
  if timeout 30 ceph "${config[@]}" osd create >/dev/null 2>&1 &&
      ceph-osd "${config[@]}" -i 0 --mkfs >"$folder/log/osd-mkfs.log" 2>&1; then
    ceph-osd "${config[@]}" -i 0 -f >>"$folder/log/osd.out" 2>&1 &
    pids+=("$!")
    stop_on_exit stop_daemon "$!"
    radosgw "${config[@]}" -n client.rgw.a -f >>"$folder/log/rgw.out" 2>&1 &
    pids+=("$!")
    stop_on_exit stop_daemon "$!"
    # An OSD that the monitor refused never comes up: give up on it at once.
    wait_until 45 bash -c "(exec 3<>/dev/tcp/127.0.0.1/$rgw_port) 2>/dev/null || grep -q 'wrong fsid' '$folder/log/osd.out'"
    if port_open "$rgw_port" &&
        radosgw-admin "${config[@]}" user create --uid=test --display-name=test --access-key=NIVOLOTESTKEY \
          --secret=nivolo-test-secret >/dev/null 2>&1; then
      export NIVOLO_TEST_S3_ENDPOINT="localhost:$rgw_port" NIVOLO_TEST_S3_ACCESS_KEY=NIVOLOTESTKEY \
        NIVOLO_TEST_S3_SECRET_KEY=nivolo-test-secret
      return 0
    fi
    echo "with-test-servers: radosgw did not answer on port $rgw_port; the logs end:" >&2
    tail -n 4 "$folder/log/client.rgw.a.log" "$folder/log/osd.out" >&2 || true
  else
    echo "with-test-servers: the Ceph monitor did not take an OSD" >&2
  fi
  for ((pid = ${#pids[@]} - 1; pid >= 0; pid--)); do
    stop_daemon "${pids[pid]}"
  done
  return 1
}

# Python's own XML-RPC server; the tests reset its weblog before each case.
server_xmlrpc() {
  local missing
  missing="$(missing_programs python3 curl)"
  if [ -n "$missing" ]; then
    echo "with-test-servers: xmlrpc skipped (missing: $missing)" >&2
    return 0
  fi
  local port
  port="$(free_port)"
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

# MariaDB listens on a socket in the scratch folder only. Debian's wp-config.php takes its settings from
# /etc/wordpress/config-NAME.php, the one file outside the scratch folder; a file prepended to every
# script names it, so that runs side by side do not share one.
server_wordpress() {
  local missing
  missing="$(missing_programs php mariadbd mariadb-install-db mariadb mariadb-admin curl)"
  if [ -n "$missing" ] || [ "$(id -u)" -ne 0 ] || [ ! -f /usr/share/wordpress/wp-config.php ]; then
    echo "with-test-servers: wordpress skipped (${missing:+missing: $missing}${missing:-needs root and wordpress})" >&2
    return 0
  fi
  local folder="$NIVOLO_TEST_TMP/wordpress" port name config
  mkdir -p "$folder/data" "$folder/run" "$folder/wp-content/uploads" "$folder/wp-content/themes/nivolo-test"
  # Debian ships WordPress without a theme, and without one the home page is empty: a minimal theme
  # gives it the head (title, EditURI discovery link) that weblog settings detection reads.
  printf '/*\nTheme Name: Nivolo Test\n*/\n' >"$folder/wp-content/themes/nivolo-test/style.css"
  printf '<?php add_theme_support("title-tag");\n' >"$folder/wp-content/themes/nivolo-test/functions.php"
  printf '<!DOCTYPE html><html><head><?php wp_head(); ?></head><body><?php bloginfo("name"); ?></body></html>\n' \
    >"$folder/wp-content/themes/nivolo-test/index.php"
  chmod 755 "$NIVOLO_TEST_TMP" "$folder"
  chown mysql: "$folder/data" "$folder/run"
  if ! mariadb-install-db --no-defaults --datadir="$folder/data" --user=mysql --skip-test-db \
      --auth-root-authentication-method=socket >"$folder/install-db.log" 2>&1; then
    echo "with-test-servers: mariadb-install-db failed (see $folder/install-db.log)" >&2
    return 0
  fi
  mariadbd --no-defaults --datadir="$folder/data" --socket="$folder/run/sock" --skip-networking \
    --pid-file="$folder/run/pid" --user=mysql --skip-log-bin --log-error="$folder/run/err" \
    --innodb-buffer-pool-size=32M --innodb-log-file-size=16M 2>"$folder/run/stderr" &
  stop_on_exit kill "$!"
  stop_on_exit mariadb-admin --no-defaults -S "$folder/run/sock" -u root shutdown
  if ! wait_until 30 mariadb-admin --no-defaults -S "$folder/run/sock" -u root ping; then
    echo "with-test-servers: MariaDB did not start within 30 s" >&2
    return 0
  fi
  if ! mariadb --no-defaults -S "$folder/run/sock" -u root -e "CREATE DATABASE wp; \
      CREATE USER 'wp'@'localhost' IDENTIFIED BY 'wppass'; GRANT ALL ON wp.* TO 'wp'@'localhost'"; then
    echo "with-test-servers: MariaDB refused the WordPress database" >&2
    return 0
  fi
  port="$(free_port)"
  name="nivolo-test-$port"
  config="/etc/wordpress/config-$name.php"
  stop_on_exit rm -f "$config"
  cat >"$config" <<EOF
<?php
define('DB_NAME', 'wp'); define('DB_USER', 'wp'); define('DB_PASSWORD', 'wppass');
define('DB_HOST', 'localhost:$folder/run/sock');
define('WP_CONTENT_DIR', '$folder/wp-content'); define('WP_DEFAULT_THEME', 'nivolo-test');
define('WP_HOME', 'http://127.0.0.1:$port'); define('WP_SITEURL', 'http://127.0.0.1:$port');
define('WP_HTTP_BLOCK_EXTERNAL', true); define('DISABLE_WP_CRON', true); define('AUTOMATIC_UPDATER_DISABLED', true);
EOF
  printf '<?php $_SERVER["WORDPRESS_CONFIG"] = "%s";\n' "$name" >"$folder/prepend.php"
  # Four workers, since WordPress calls itself while installing; they outlive their parent, hence a
  # session of their own that is stopped as a group.
  PHP_CLI_SERVER_WORKERS=4 setsid php -d auto_prepend_file="$folder/prepend.php" -S "127.0.0.1:$port" \
    -t /usr/share/wordpress >"$folder/php.log" 2>&1 &
  stop_on_exit kill -- "-$!"
  if ! wait_until 10 port_open "$port"; then
    echo "with-test-servers: php did not listen on port $port within 10 s" >&2
    return 0
  fi
  if ! curl -sSf -o /dev/null "http://127.0.0.1:$port/wp-admin/install.php?step=2" --data weblog_title=Test \
      --data user_name=editor --data admin_password=Secret-Pass-123 --data admin_password2=Secret-Pass-123 \
      --data pw_weak=1 --data-urlencode admin_email=editor@example.org --data blog_public=0; then
    echo "with-test-servers: the WordPress installation failed (see $folder/php.log)" >&2
    return 0
  fi
  export NIVOLO_TEST_WORDPRESS_URL="http://127.0.0.1:$port/xmlrpc.php" NIVOLO_TEST_WORDPRESS_USER=editor \
    NIVOLO_TEST_WORDPRESS_PASSWORD=Secret-Pass-123 NIVOLO_TEST_WORDPRESS_BLOG_ID=1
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
# Names this run's system users: the script's process id and a random number, 14 characters at most.
NIVOLO_TEST_RUN="$(printf '%x%04x' "$$" "$RANDOM")"
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for name in "${selected[@]}"; do
  "server_$name"
done
"$@"
