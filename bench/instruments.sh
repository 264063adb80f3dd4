#!/usr/bin/env bash
# Instrument drivers over pseudo-terminals against the simulators: Modbus
# write-and-echo round trip and relay open_all, beside the wire-time floor.
#   RUNS=200 bench/instruments.sh
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/bench/instruments/kx4800_bench_instruments
[ -x "$bin" ] || { echo "bench: $bin is missing (make build)" >&2; exit 1; }
exec "$bin" "${RUNS:-200}"
