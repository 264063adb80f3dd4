#!/usr/bin/env bash
# Discovery against a real multicast DNS peer (zeroconf or avahi), inside a
# pair of network namespaces made for this run and always removed.
set -euo pipefail
peer=$1 driver=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then echo "mdns namespace tests need root" >&2; exit 1; fi
source "$here/netns.sh"
trap mdns_netns_down EXIT
mdns_netns_up "$peer"
/usr/bin/python3 "$here/cases_$peer.py" "$MDNS_UNIT" "$MDNS_APP" "$MDNS_APP_IF" "$driver"
