#!/usr/bin/env bash
# Downloads and checks a signed update package from a loopback server through the
# core's updater (check, then download with the minisign check as it streams), and
# through `curl -o` followed by `minisign -V` as the reference, in the same run.
# Prints both times for 50 MiB, their ratio, and the updater's peak resident
# memory at 10 MiB and 50 MiB.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${BUILD_DIR:-$here/../build}/bench/update/kx4800_bench_update
[ -x "$bin" ] || { echo "update bench: $bin missing (make build)"; exit 1; }
command -v minisign >/dev/null || { echo "update bench: minisign is not installed"; exit 1; }
export no_proxy=127.0.0.1 NO_PROXY=127.0.0.1

tmp=$(mktemp -d)
server=""
cleanup() {
  exec 3>&- 2>/dev/null || true
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir "$tmp/served" "$tmp/updater" "$tmp/curl"
minisign -G -W -p "$tmp/key.pub" -s "$tmp/key.sec" >/dev/null
key=$(base64 -w0 "$tmp/key.pub")

mkfifo "$tmp/in"
"$bin" serve "$tmp/served" <"$tmp/in" >"$tmp/port" &
server=$!
exec 3>"$tmp/in"
for _ in $(seq 50); do [ -s "$tmp/port" ] && break; sleep 0.1; done
read -r port <"$tmp/port"
base="http://127.0.0.1:$port"

publish() {  # MiB -> a signed package and its description, pkg-<MiB> and latest-<MiB>.json
  local package="$tmp/served/pkg-$1"
  head -c "$(($1 * 1048576))" /dev/urandom >"$package"
  # The comment the updater requires: the offered version and platform.
  minisign -S -s "$tmp/key.sec" -m "$package" -x "$package.minisig" -t "kx4800-interface 99.0.0 linux-x86_64" >/dev/null
  python3 - "$base/pkg-$1" "$package.minisig" >"$tmp/served/latest-$1.json" <<'PY'
import json, sys
url, signature = sys.argv[1:3]
with open(signature, encoding="utf-8") as file:
    print(json.dumps({"version": "99.0.0", "platforms": {"linux-x86_64": {"url": url, "signature": file.read()}}}))
PY
}
field() { sed -n "s/.*$1=\([^ ]*\).*/\1/p"; }
updater() {  # MiB -> the bench binary's figures
  "$bin" download "$base/latest-$1.json" "$key" "$tmp/updater"
}
reference() {  # MiB -> wall seconds of curl -o and minisign -V
  local start end
  start=$(date +%s.%N)
  curl -sS --fail -o "$tmp/curl/pkg" "$base/pkg-$1"
  curl -sS --fail -o "$tmp/curl/pkg.minisig" "$base/pkg-$1.minisig"
  minisign -V -q -p "$tmp/key.pub" -m "$tmp/curl/pkg" -x "$tmp/curl/pkg.minisig" >/dev/null
  end=$(date +%s.%N)
  rm -f "$tmp/curl/pkg" "$tmp/curl/pkg.minisig"
  echo "$end - $start" | bc -l
}

publish 10
publish 50
runs=${RUNS:-3}
best_updater=""; best_line=""; best_reference=""
for _ in $(seq "$runs"); do
  line=$(updater 50)
  wall=$(echo "$line" | field wall_s)
  if [ -z "$best_updater" ] || [ "$(echo "$wall < $best_updater" | bc -l)" = 1 ]; then
    best_updater=$wall; best_line=$line
  fi
  r=$(reference 50)
  if [ -z "$best_reference" ] || [ "$(echo "$r < $best_reference" | bc -l)" = 1 ]; then best_reference=$r; fi
done
small=$(updater 10)
leftovers=$(find "$tmp/updater" -mindepth 1 | wc -l)

printf 'update download and signature check, 50 MiB, best of %d runs\n' "$runs"
printf '  updater (check + download)   : %7.3f s\n' "$best_updater"
printf '  curl -o + minisign -V        : %7.3f s\n' "$best_reference"
printf '  ratio updater / reference    : %7.2f\n' "$(echo "$best_updater / $best_reference" | bc -l)"
printf '  updater peak RSS, 10 MiB     : %7.1f MiB\n' "$(echo "$(echo "$small" | field peak_rss_kib) / 1024" | bc -l)"
printf '  updater peak RSS, 50 MiB     : %7.1f MiB\n' "$(echo "$(echo "$best_line" | field peak_rss_kib) / 1024" | bc -l)"
printf '  progress messages (50 MiB)   : %7s\n' "$(echo "$best_line" | field progress_messages)"
printf '  files left beside the program: %7s\n' "$leftovers"
