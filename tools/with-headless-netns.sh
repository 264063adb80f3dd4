#!/usr/bin/env bash
# Runs a command inside a fresh network namespace (loopback only) with a
# private Xvfb display, for whatever starts the program in tests and
# benchmarks: the program sends multicast DNS, which must not leave the machine.
#   tools/with-headless-netns.sh <label> <command...>
set -euo pipefail
label=$1
shift

if [ "${KX4800_HEADLESS_INSIDE:-}" != 1 ]; then
  source "$(dirname "$0")/lib/netns.sh"
  ns="kx4800-$label-$$"
  netns_create "$ns"
  status=0
  netns_exec "$ns" env KX4800_HEADLESS_INSIDE=1 "$0" "$label" "$@" || status=$?
  exit $status
fi

# Xvfb picks a free display itself and names it once it accepts connections, so runs that
# start at the same time never share (or wait on) one server.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; rm -f "$display_file"' EXIT
for _ in $(seq 1200); do
  grep -q '^[0-9][0-9]*$' "$display_file" && break
  kill -0 $xvfb 2>/dev/null || break
  sleep 0.05
done
display=$(head -n 1 "$display_file")
[[ $display =~ ^[0-9]+$ ]] || { echo "headless: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
# -noreset: the server would otherwise restart (and refuse connections for a
# moment) whenever its last client leaves, between two program starts.
# No session bus: WebKit then starts no accessibility bus either.
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1
"$@"
