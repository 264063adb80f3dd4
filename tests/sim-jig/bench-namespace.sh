#!/usr/bin/env bash
# Runs a command in a mount namespace of its own in which /dev and /sys/class/tty are private:
# /dev holds what the machine's /dev holds (bound entry by entry) except its ttyACM* and
# ttyUSB* ports, and the tty class folder starts empty, so the simulated jig can put its
# instruments there as /dev/ttyACM0, /dev/ttyUSB0 ... and a program started in the same
# namespace (nsenter --mount=/proc/<pid>/ns/mnt) lists and opens only those. Nothing outside
# the namespace changes. Needs root.
#   tests/sim-jig/bench-namespace.sh <command...>
set -euo pipefail
if [ "${1:-}" != --inside ]; then
  exec unshare --mount --propagation private -- "$0" --inside "$@"
fi
shift

devices=$(mktemp -d /tmp/kx4800-bench-dev-XXXXXX)
mount -t tmpfs -o mode=0755,size=1m kx4800-bench-dev "$devices"
shopt -s dotglob nullglob
for source in /dev/*; do
  name=${source#/dev/}
  target=$devices/$name
  case $name in ttyACM* | ttyUSB*) continue ;; esac
  if [ "$name" = ptmx ]; then
    # A bound ptmx finds no pts folder beside it, and new pseudo-terminals fail.
    mknod -m 666 "$target" c 5 2
  elif [ -L "$source" ]; then
    ln -s "$(readlink "$source")" "$target"
  elif [ -d "$source" ]; then
    mkdir "$target"
    mount --rbind "$source" "$target"
  else
    touch "$target"
    mount --bind "$source" "$target"
  fi
done
mount --move "$devices" /dev
rmdir "$devices"
mount -t tmpfs -o mode=0755,size=1m kx4800-bench-tty /sys/class/tty
exec "$@"
