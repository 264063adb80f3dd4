#!/usr/bin/env bash
# An avahi responder with a private /run (its own D-Bus system bus), to be run
# inside the unit namespace under `unshare -m`. Reads commands on stdin:
#   publish NAME PORT     avahi-publish -s NAME _kx4800_server._tcp PORT
#   unpublish NAME        stops that publisher (avahi sends the goodbye)
# Prints "READY" and "PUBLISHED NAME".
set -euo pipefail
interface=$1
mount --make-rprivate /
mount -t tmpfs tmpfs /run
mkdir -p /run/dbus /run/avahi-daemon
conf=/run/avahi-daemon.conf
cat > "$conf" <<CONF
[server]
host-name=kx-avahi-host
use-ipv4=yes
use-ipv6=yes
allow-interfaces=$interface
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[publish]
publish-addresses=yes
publish-workstation=no
publish-hinfo=no
CONF
dbus-daemon --system --fork
avahi-daemon --no-chroot --no-drop-root --no-rlimits -f "$conf" -D
for _ in $(seq 600); do avahi-daemon --check 2>/dev/null && break; sleep 0.1; done
declare -A publishers
cleanup() {
  for pid in "${publishers[@]}"; do kill "$pid" 2>/dev/null || true; done
  avahi-daemon --kill 2>/dev/null || true
}
trap cleanup EXIT
echo READY
while read -r op name port; do
  case $op in
    publish)
      coproc_out=/run/publish-$name.out
      avahi-publish -s "$name" _kx4800_server._tcp "$port" > "$coproc_out" 2>&1 &
      publishers[$name]=$!
      for _ in $(seq 600); do grep -q "Established" "$coproc_out" && break; sleep 0.05; done
      echo "PUBLISHED $name" ;;
    unpublish)
      kill "${publishers[$name]}"; wait "${publishers[$name]}" 2>/dev/null || true
      unset "publishers[$name]"
      echo "UNPUBLISHED $name" ;;
  esac
done
