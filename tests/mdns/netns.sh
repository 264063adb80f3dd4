# Two network namespaces joined by a veth pair, for multicast DNS that must
# never reach the machine's real interfaces. Source this file, then:
#   mdns_netns_up TAG    creates "mdns-unit-TAG-$$" and "mdns-app-TAG-$$"
#                        (sets MDNS_UNIT, MDNS_APP, MDNS_UNIT_IF, MDNS_APP_IF)
#   mdns_netns_down      kills what runs in them and deletes them
# Callers must `trap mdns_netns_down EXIT` before mdns_netns_up.

mdns_netns_up() {
  local tag=$1
  MDNS_UNIT="mdns-unit-$tag-$$"
  MDNS_APP="mdns-app-$tag-$$"
  MDNS_UNIT_IF="mdnsu$$"
  MDNS_APP_IF="mdnsa$$"
  ip netns add "$MDNS_UNIT"
  ip netns add "$MDNS_APP"
  # Created straight inside the namespaces: the pair never exists in ours.
  ip link add "$MDNS_UNIT_IF" netns "$MDNS_UNIT" type veth peer name "$MDNS_APP_IF" netns "$MDNS_APP"
  local ns dev v4 v6
  for ns in unit app; do
    if [ $ns = unit ]; then ns=$MDNS_UNIT dev=$MDNS_UNIT_IF v4=192.168.77.1 v6=fd00:77::1
    else ns=$MDNS_APP dev=$MDNS_APP_IF v4=192.168.77.2 v6=fd00:77::2; fi
    ip -n "$ns" link set lo up
    ip -n "$ns" link set "$dev" multicast on up
    ip -n "$ns" addr add "$v4/24" dev "$dev"
    ip -n "$ns" addr add "$v6/64" dev "$dev" nodad
    ip -n "$ns" route add 224.0.0.0/4 dev "$dev"
  done
  # Wait for duplicate-address detection of the link-local addresses.
  local i
  for i in $(seq 300); do
    if [ -z "$(ip -n "$MDNS_UNIT" -6 addr show dev "$MDNS_UNIT_IF" tentative)" ] &&
       [ -z "$(ip -n "$MDNS_APP" -6 addr show dev "$MDNS_APP_IF" tentative)" ]; then
      return 0
    fi
    sleep 0.1
  done
  echo "netns: duplicate-address detection did not finish" >&2
  return 1
}

mdns_netns_down() {
  local ns pid
  for ns in "${MDNS_UNIT:-}" "${MDNS_APP:-}"; do
    [ -n "$ns" ] || continue
    ip netns list | grep -qw "$ns" || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
    sleep 0.2
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null || true; done
    ip netns del "$ns" 2>/dev/null || true
  done
}
