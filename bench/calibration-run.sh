#!/usr/bin/env bash
# One complete calibration run on the simulated jig at the instruments' line rates, beside
# the floor the wire times and fixed pauses add up to (about seven minutes: the timed run is real time).
# Prints figures; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/../ui"
[ -d node_modules ] || { echo "bench: ui/node_modules is missing (cd ui && npm ci)" >&2; exit 1; }
exec npx vitest run --config ../bench/calibration/vitest.config.mts --reporter=dot
