#!/bin/sh
# veltroctl devices and device info against veltro-sim on a temporary bus:
# an LFC on USB and a gateway with CAN modules behind it.
#   veltroctl_devices_test.sh VELTRO_SIM VELTROCTL
set -eu
sim=$1
ctl=$2
bus=$(mktemp -d /tmp/vctl-XXXXXX)
empty=$(mktemp -d /tmp/vctl-XXXXXX)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$bus" "$empty"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# No modules: said so, and still success.
VELTRO_HID_BUS=$empty "$ctl" devices 2>"$empty.err" >/dev/null || fail "devices without modules exited $?"
grep -q "No modules" "$empty.err" || fail "devices without modules did not say so"
rm -f "$empty.err"
VELTRO_HID_BUS=$empty "$ctl" device info --wait-ms 50 2>/dev/null && fail "device info without a module succeeded"

"$sim" --bus "$bus" --lfc lfc --gateway gw --can af2:1,dualaf2:2,do5:3 >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -S "$bus/lfc.sock" ] && [ -S "$bus/gw.sock" ] && break
  sleep 0.05
done

# The list is what the last scan found; a loaded machine may keep a module
# from answering within one scan, so the listing is asked for again.
missing() {
  for entry in \
    '"address":1286,"kind":6,"kind_name":"LFC","parent":null,"transport":"usb"' \
    '"address":1282,"kind":1,"kind_name":"DO5","parent":null,"transport":"usb"' \
    '"address":1,"kind":8,"kind_name":"AF2","parent":{"address":1282,"kind":1},"transport":"can"' \
    '"address":2,"kind":9,"kind_name":"DualAF2","parent":{"address":1282,"kind":1},"transport":"can"' \
    '"address":3,"kind":1,"kind_name":"DO5","parent":{"address":1282,"kind":1},"transport":"can"'; do
    case $1 in
      *"$entry"*) ;;
      *) echo "$entry"; return ;;
    esac
  done
}
for _ in 1 2 3 4 5; do
  json=$(VELTRO_HID_BUS=$bus "$ctl" devices --json --wait-ms 500)
  lacking=$(missing "$(printf '%s' "$json" | tr -d ' \n')")
  [ -z "$lacking" ] && break
done
[ -z "$lacking" ] || fail "devices --json lacks {$lacking}: $json"

info=$(VELTRO_HID_BUS=$bus "$ctl" device info --json | tr -d ' \n')
case $info in
  *'"hardware_type":12'*'"serial":"LFC000123"'*) ;;
  *) fail "device info --json of the LFC: $info" ;;
esac
info=$("$ctl" device info --json --bus "$bus" --device 1:can:3 | tr -d ' \n')
case $info in
  *'"hardware_type":5'*'"model":"DO5-4C"'*) ;;
  *) fail "device info --json of the DO5 on CAN: $info" ;;
esac
echo "ok"
