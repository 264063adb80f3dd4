#!/usr/bin/env bash
# Starts the built program on the user's display inside a network namespace of
# its own (loopback only), so its multicast DNS never reaches a real network.
set -euo pipefail
cd "$(dirname "$0")/.."
app=build/app/kx4800-interface
[ -x "$app" ] || { echo "run-app: $app is missing; run make build first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ]; then
  echo "run-app: DISPLAY is not set: start the program from a graphical session (or set DISPLAY)" >&2
  exit 1
fi
# Inside the namespace only local X sockets are reachable.
display_number=${DISPLAY#*:}
display_number=${display_number%%.*}
if [ "${DISPLAY%%:*}" != "" ] && [ "${DISPLAY%%:*}" != "unix" ]; then
  echo "run-app: DISPLAY=$DISPLAY is a network display; the program runs without network and needs a local one" >&2
  exit 1
fi
if [ ! -S "/tmp/.X11-unix/X$display_number" ]; then
  echo "run-app: no X server socket /tmp/.X11-unix/X$display_number for DISPLAY=$DISPLAY" >&2
  exit 1
fi

source tools/lib/netns.sh
ns="kx4800-run-$$"
netns_create "$ns"

user=$(id -un)
env_vars=(DISPLAY="$DISPLAY" HOME="$HOME" XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}" PATH="$PATH")
for var in MORVANTA_KX4800_LOG_LEVEL MORVANTA_KX4800_UPDATE_CHECK MORVANTA_KX4800_EXPERT \
           XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR LANG; do
  if [ -n "${!var:-}" ]; then env_vars+=("$var=${!var}"); fi
done
if [ "$(id -u)" -eq 0 ]; then
  netns_exec "$ns" env "${env_vars[@]}" "$app" "$@"
else
  # ip netns exec needs root; the program itself runs as the user.
  netns_exec "$ns" sudo -u "$user" env "${env_vars[@]}" "$app" "$@"
fi
