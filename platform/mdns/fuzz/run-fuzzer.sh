#!/usr/bin/env bash
# Runs a fuzzer for a bounded time over its seeds and regressions:
#   run-fuzzer.sh <fuzzer> <corpus prefix> <max input length> <work folder>
# reads <prefix>seeds/ and <prefix>regressions/.
set -euo pipefail
fuzzer=$1 prefix=$2 max_len=$3 work=$4
seconds=${KX4800_FUZZ_SECONDS:-60}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
"$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "${prefix}seeds" "${prefix}regressions"
