#!/usr/bin/env bash
# Runs every benchmark script of this folder (except this one) and prints their figures.
set -uo pipefail
cd "$(dirname "$0")"
status=0
for script in ./*.sh; do
  [ "$(basename "$script")" = "run-all.sh" ] && continue
  echo "== $(basename "$script")"
  "$script" || { echo "!! $(basename "$script") failed"; status=1; }
done
exit $status
