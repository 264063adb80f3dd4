# Network namespaces for running the program without reaching real networks
# (it sends multicast DNS). Source this file; needs root or sudo.
#
#   netns_create <name>   creates the namespace with loopback up and registers
#                         its removal on exit (EXIT/INT/TERM)
#   netns_exec <name> <command...>

_netns_sudo=()
if [ "$(id -u)" -ne 0 ]; then _netns_sudo=(sudo); fi
_netns_created=()

netns_teardown() {
  local name
  for name in "${_netns_created[@]}"; do
    "${_netns_sudo[@]}" ip netns pids "$name" 2>/dev/null | xargs -r "${_netns_sudo[@]}" kill 2>/dev/null || true
    "${_netns_sudo[@]}" ip netns delete "$name" 2>/dev/null || true
  done
  _netns_created=()
}

netns_create() {
  local name=$1
  "${_netns_sudo[@]}" ip netns add "$name"
  _netns_created+=("$name")
  trap 'netns_teardown' EXIT
  trap 'netns_teardown; exit 130' INT
  trap 'netns_teardown; exit 143' TERM
  "${_netns_sudo[@]}" ip -n "$name" link set lo up
}

netns_exec() {
  local name=$1
  shift
  "${_netns_sudo[@]}" ip netns exec "$name" "$@"
}
