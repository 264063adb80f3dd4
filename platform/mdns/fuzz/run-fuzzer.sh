#!/usr/bin/env bash
# Runs the DNS message fuzzer for a bounded time over the seeds and regressions.
set -euo pipefail
fuzzer=$1 source=$2 work=$3
seconds=${KX4800_FUZZ_SECONDS:-60}
rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
"$fuzzer" -max_total_time="$seconds" -max_len=9000 -timeout=10 -rss_limit_mb=1024 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$work/corpus" "$source/seeds" "$source/regressions"
