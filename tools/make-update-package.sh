#!/usr/bin/env bash
# Makes a signed update package of a built program and its update description.
#
#   tools/make-update-package.sh --key <minisign secret key> --url <package URL> [options]
#
# options:
#   --program <file>   the program to publish (default build/app/kx4800-interface)
#   --version <text>   the version it reports (default: the project version in CMakeLists.txt)
#   --notes <file>     release notes in Markdown (default: none)
#   --date <text>      publication date (default: now, UTC, RFC 3339)
#   --out <folder>     where the files go (default dist/update)
#
# Writes <out>/kx4800-interface-<version>-linux-x86_64 (the package), its .minisig
# and latest.json. Upload the package so that it is served at --url, and
# latest.json at the program's update endpoint.
set -euo pipefail
cd "$(dirname "$0")/.."

program=build/app/kx4800-interface
version=""
notes=""
date=""
out=dist/update
key=""
url=""
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --notes) notes=$2; shift 2 ;;
    --date) date=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --key) key=$2; shift 2 ;;
    --url) url=$2; shift 2 ;;
    *) echo "make-update-package: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$key" ] || { echo "make-update-package: --key <minisign secret key> is required" >&2; exit 2; }
[ -n "$url" ] || { echo "make-update-package: --url <package URL> is required" >&2; exit 2; }
[ -f "$program" ] || { echo "make-update-package: no program at $program" >&2; exit 1; }
command -v minisign >/dev/null || { echo "make-update-package: minisign is not installed" >&2; exit 1; }
if [ -z "$version" ]; then
  version=$(sed -n 's/^project([^ ]* VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)
fi
[ -n "$date" ] || date=$(date -u +%Y-%m-%dT%H:%M:%SZ)

mkdir -p "$out"
package="$out/kx4800-interface-$version-linux-x86_64"
cp "$program" "$package"
chmod 0755 "$package"
# The pre-hashed form (minisign's default), so the program checks it as it downloads.
# The trusted comment is signed too: the program installs the package only
# when it names the version and platform the description offers it as.
minisign -S -s "$key" -m "$package" -x "$package.minisig" \
  -t "kx4800-interface $version linux-x86_64"

python3 - "$version" "$date" "$url" "$package.minisig" "$notes" > "$out/latest.json" <<'PY'
import json, sys
version, date, url, signature, notes = sys.argv[1:6]
description = {"version": version, "pub_date": date}
if notes:
    with open(notes, encoding="utf-8") as file:
        description["notes"] = file.read()
with open(signature, encoding="utf-8") as file:
    description["platforms"] = {"linux-x86_64": {"url": url, "signature": file.read()}}
print(json.dumps(description, indent=2))
PY
echo "make-update-package: wrote $package, $package.minisig and $out/latest.json"
