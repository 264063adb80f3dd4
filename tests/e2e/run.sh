#!/usr/bin/env bash
# Whole-program tests: the real binary under Xvfb, driven by WebKitWebDriver.
# Everything runs in two network namespaces of its own joined by a veth pair:
# the program (and the tests) in one, announced fake units in the other, so
# multicast DNS never reaches a real network. Arguments: test files (default: all).
set -euo pipefail
cd "$(dirname "$0")/../.."
[ -x build/app/kx4800-interface ] || { echo "e2e: build/app/kx4800-interface is missing (make build)" >&2; exit 1; }
[ -d ui/node_modules/selenium-webdriver ] || { echo "e2e: ui/node_modules is missing (make setup)" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "e2e: network namespaces need root" >&2; exit 1; }

files=("$@")
[ ${#files[@]} -gt 0 ] || mapfile -t files < <(ls tests/e2e/*.test.mjs)

source tests/mdns/netns.sh
trap mdns_netns_down EXIT
trap 'mdns_netns_down; exit 130' INT
trap 'mdns_netns_down; exit 143' TERM
mdns_netns_up e2e-shell
# The tests reach the unit side with `ip netns exec $KX4800_E2E_UNIT_NS`. A test
# that hangs is cancelled; the outer time-out bounds the run even if a cancelled
# test left a program behind (the namespace teardown ends it). Files named
# *.slow.test.mjs (whole calibration runs) get a time limit of their own, since the
# runner's limit also bounds each file as a whole.
quick=() slow=()
for file in "${files[@]}"; do
  if [[ $file == *.slow.test.mjs ]]; then slow+=("$file"); else quick+=("$file"); fi
done
run_tests() {
  local limit=$1
  shift
  [ $# -gt 0 ] || return 0
  ip netns exec "$MDNS_APP" env KX4800_HEADLESS_INSIDE=1 KX4800_E2E_UNIT_NS="$MDNS_UNIT" \
    timeout --kill-after=10 "${KX4800_E2E_TIMEOUT:-2700}" \
    tools/with-headless-netns.sh e2e-shell node --test --test-concurrency=1 --test-timeout="$limit" "$@"
}
status=0
run_tests 120000 "${quick[@]}" || status=$?
run_tests 1800000 "${slow[@]}" || status=$?
exit $status
