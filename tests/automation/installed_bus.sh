# Sourced by the activation tests: installs the build (in $build) under $folder/prefix, as
# `cmake --install … --prefix` does it, and writes $folder/bus.conf, a private session bus whose
# services folder is the installed one. Sets prefix.
prefix="$folder/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
cat > "$folder/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$folder</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$prefix/share/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
