#!/usr/bin/env bash
# Streams a bundle from a loopback "CDN" to a loopback "unit" through
# stream_firmware_from_cdn, and through `curl <cdn> | curl -T - <unit>` as the
# reference. Prints throughput of both, their ratio, the core's CPU seconds
# per GiB and its peak resident memory at 100 MiB and 1 GiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${BUILD_DIR:-$here/../build}/bench/firmware/kx4800_bench_firmware
[ -x "$bin" ] || { echo "firmware bench: $bin missing (make build)"; exit 1; }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

tmp=$(mktemp -d)
server=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkfifo "$tmp/in"
"$bin" serve <"$tmp/in" >"$tmp/ports" &
server=$!
exec 3>"$tmp/in"
for _ in $(seq 50); do [ -s "$tmp/ports" ] && break; sleep 0.1; done
read -r cdn_port unit_port <"$tmp/ports"
cdn="http://127.0.0.1:$cdn_port"
unit="http://127.0.0.1:$unit_port/api/update"

mib=1048576
gib=$((1024 * mib))
runs=${RUNS:-3}

core() {  # size -> "wall_s=... cpu_s=... peak_rss_kib=... progress_messages=..."
  "$bin" stream "$cdn/$1" "$unit"
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }

pipe() {  # size -> wall seconds; checks the unit got every byte
  local start end got
  start=$(date +%s.%N)
  got=$(curl -sS --fail -o - "$cdn/$1" | curl -sS --fail -H 'Expect:' -T - "$unit")
  end=$(date +%s.%N)
  [ "$got" = "$1" ] || { echo "curl pipe delivered $got of $1 bytes" >&2; exit 1; }
  echo "$end - $start" | bc -l
}

best_core_wall=""; best_core_line=""
best_pipe=""
for _ in $(seq "$runs"); do
  line=$(core "$gib")
  wall=$(echo "$line" | field wall_s)
  if [ -z "$best_core_wall" ] || [ "$(echo "$wall < $best_core_wall" | bc -l)" = 1 ]; then
    best_core_wall=$wall; best_core_line=$line
  fi
  p=$(pipe "$gib")
  if [ -z "$best_pipe" ] || [ "$(echo "$p < $best_pipe" | bc -l)" = 1 ]; then best_pipe=$p; fi
done
small=$(core $((100 * mib)))

core_mibs=$(echo "1024 / $best_core_wall" | bc -l)
pipe_mibs=$(echo "1024 / $best_pipe" | bc -l)
printf 'firmware stream, 1 GiB, best of %d runs\n' "$runs"
printf '  stream_firmware_from_cdn : %8.1f MiB/s (%.3f s)\n' "$core_mibs" "$best_core_wall"
printf '  curl | curl -T -         : %8.1f MiB/s (%.3f s)\n' "$pipe_mibs" "$best_pipe"
printf '  ratio core / curl pipe   : %8.2f (target >= 0.90)\n' "$(echo "$core_mibs / $pipe_mibs" | bc -l)"
printf '  core CPU seconds per GiB : %8.3f\n' "$(echo "$best_core_line" | field cpu_s)"
printf '  progress messages (1 GiB): %8s\n' "$(echo "$best_core_line" | field progress_messages)"
printf '  core peak RSS, 100 MiB   : %8.1f MiB\n' "$(echo "$(echo "$small" | field peak_rss_kib) / 1024" | bc -l)"
printf '  core peak RSS, 1 GiB     : %8.1f MiB\n' "$(echo "$(echo "$best_core_line" | field peak_rss_kib) / 1024" | bc -l)"
