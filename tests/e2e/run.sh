#!/usr/bin/env bash
# Whole-program tests: the real binary under Xvfb, driven by WebKitWebDriver,
# all inside a network namespace of its own (the program sends multicast DNS).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/app/kx4800-interface ] || { echo "e2e: build/app/kx4800-interface is missing (make build)" >&2; exit 1; }
[ -d ui/node_modules/selenium-webdriver ] || { echo "e2e: ui/node_modules is missing (make setup)" >&2; exit 1; }

if [ "${KX4800_E2E_INSIDE:-}" != 1 ]; then
  source tools/lib/netns.sh
  ns="kx4800-e2e-shell-$$"
  netns_create "$ns"
  netns_exec "$ns" env KX4800_E2E_INSIDE=1 "$0" "$@"
  exit $?
fi

# Inside the namespace: a private X server, then the tests.
display=$((90 + $$ % 500))
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
export DISPLAY=":$display"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1

files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(ls tests/e2e/*.test.mjs)
node --test --test-concurrency=1 "${files[@]}"
