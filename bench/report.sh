#!/usr/bin/env bash
# Report renderer: first render, median warm render and PDF size, from one
# process rendering the factory test report repeatedly.
set -euo pipefail
cd "$(dirname "$0")/.."
bench_binary=build/bench/report/kx4800_report_bench
if [ ! -x "$bench_binary" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target kx4800_report_bench
fi
"$bench_binary" "${1:-30}"
