#!/usr/bin/env bash
# Compressed size of the pages the program embeds (build them first: cd ui && npm run build).
# Prints figures; asserts nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d ui/build ] || { echo "bench: ui/build is missing (cd ui && npm run build)" >&2; exit 1; }
exec node bench/pages_size.mjs ui/build "${LIST:-12}"
