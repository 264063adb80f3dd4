#!/usr/bin/env bash
# Try the interface by hand: the real program on your display beside fake units
# that python3-zeroconf announces over multicast DNS. Both sides run in network
# namespaces of their own (joined by a veth pair), so nothing reaches a real
# network. Needs root (network namespaces), a built program (make build) and a
# local X display.
#   sudo -E tests/try-by-hand.sh [number of units, default 2]
# Then type at the prompt (N is a unit number from 1):
#   stop N      the unit stops answering: after three seconds it is listed under
#               "Booting" (it is still announced)
#   start N     it answers again and comes back into the switcher
#   hide N      its announcement is withdrawn (a stopped, hidden unit is forgotten)
#   show N      it is announced again
#   quit        ends everything (so do Ctrl-C and closing the window)
set -euo pipefail
cd "$(dirname "$0")/.."
units=${1:-2}
app=build/app/kx4800-interface
[ -x "$app" ] || { echo "try: $app is missing; run make build first" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "try: network namespaces need root (sudo -E $0)" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "try: DISPLAY is not set" >&2; exit 1; }
display_number=${DISPLAY#*:}
display_number=${display_number%%.*}
[ -S "/tmp/.X11-unix/X$display_number" ] || { echo "try: no local X socket for DISPLAY=$DISPLAY" >&2; exit 1; }

source tests/mdns/netns.sh
work=$(mktemp -d)
cleanup() {
  mdns_netns_down
  rm -rf "$work"
}
trap cleanup EXIT
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
mdns_netns_up try
unit_address=192.168.77.1

name_of() { printf 'KX4816Q-%06d' "$((100 + $1))"; }
serial_of() { printf '5829147%06d' "$((100 + $1))"; }
port_of() { echo $((8080 + $1)); }

declare -A unit_pids
start_unit() {
  ip netns exec "$MDNS_UNIT" node tests/fake-unit/cli.js --host "$unit_address" --port "$(port_of "$1")" \
    --hostname "$(name_of "$1")" --serial "$(serial_of "$1")" >"$work/unit-$1.log" 2>&1 &
  unit_pids[$1]=$!
}
stop_unit() {
  [ -n "${unit_pids[$1]:-}" ] || return 0
  kill "${unit_pids[$1]}" 2>/dev/null || true
  wait "${unit_pids[$1]}" 2>/dev/null || true
  unit_pids[$1]=
}

mkfifo "$work/announcer.in"
ip netns exec "$MDNS_UNIT" /usr/bin/python3 tests/mdns/announcer.py <"$work/announcer.in" >"$work/announcer.log" 2>&1 &
exec 7>"$work/announcer.in"
announce() {
  printf '{"op": "register", "name": "%s", "port": %d, "addresses": ["%s"]}\n' \
    "$(name_of "$1")" "$(port_of "$1")" "$unit_address" >&7
}
withdraw() { printf '{"op": "unregister", "name": "%s"}\n' "$(name_of "$1")" >&7; }

for n in $(seq "$units"); do
  start_unit "$n"
  announce "$n"
done

user=${SUDO_USER:-root}
home=$(getent passwd "$user" | cut -d: -f6)
as_user=()
# The namespace needs root; the program itself runs as whoever called sudo.
[ "$user" = root ] || as_user=(sudo -u "$user")
ip netns exec "$MDNS_APP" "${as_user[@]}" env DISPLAY="$DISPLAY" HOME="$home" \
  XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}" PATH="$PATH" \
  MORVANTA_KX4800_UPDATE_CHECK=none MORVANTA_KX4800_EXPERT="${MORVANTA_KX4800_EXPERT:-0}" \
  "$app" >"$work/app.log" 2>&1 &
app_pid=$!

echo "try: $units fake unit(s) announced: $(for n in $(seq "$units"); do printf '%s ' "$(name_of "$n")"; done)"
echo "try: commands: stop N | start N | hide N | show N | quit"
printf '> '
while kill -0 "$app_pid" 2>/dev/null; do
  status=0
  read -r -t 1 command number || status=$?
  if [ "$status" -gt 128 ]; then continue; fi # no input this second
  if [ "$status" -ne 0 ]; then                # end of input: wait for the window to close
    wait "$app_pid" || true
    break
  fi
  case "$command" in
    stop) stop_unit "$number" ;;
    start) [ -n "${unit_pids[$number]:-}" ] || start_unit "$number" ;;
    hide) withdraw "$number" ;;
    show) announce "$number" ;;
    quit | exit) break ;;
    '') ;;
    *) echo "try: unknown command: $command" ;;
  esac
  printf '> '
done
