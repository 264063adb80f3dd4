#!/usr/bin/env bash
# Start-up figures of the real program under Xvfb (inside a network namespace):
# program start -> first page ready (median), idle memory of the core process
# and of its process tree, binary size. Prints figures; asserts nothing.
#   RUNS=7 bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."
app=${KX4800_APP:-build/app/kx4800-interface}
[ -x "$app" ] || { echo "bench: $app is missing (make build)" >&2; exit 1; }
RUNS=${RUNS:-7} exec tools/with-headless-netns.sh bench-startup python3 bench/startup_measure.py "$app"
