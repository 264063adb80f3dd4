#!/usr/bin/env bash
# Discovery latency benchmark, inside a namespace pair made for this run.
# Usage: bench/mdns.sh [runs] (default 15); needs root and a release build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
driver=${KX4800_DISCOVERY_DRIVER:-$here/../build/tests/mdns/kx4800_discovery_driver}
source "$here/../tests/mdns/netns.sh"
trap mdns_netns_down EXIT
mdns_netns_up bench
/usr/bin/python3 "$here/mdns_bench.py" "$MDNS_UNIT" "$MDNS_APP" "$driver" "${1:-15}"
