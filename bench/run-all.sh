#!/usr/bin/env bash
# Runs every benchmark script in this folder and prints its figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/*.sh; do
  [ "$script" = "$here/run-all.sh" ] && continue
  echo "== $(basename "$script")"
  "$script"
done
