#!/bin/sh
# veltroctl doctor on a fake sysfs/devfs tree and on an empty virtual bus:
# the verdict last, exit status 0 only when a module can be used.
#   veltroctl_doctor_test.sh VELTROCTL
set -eu
ctl=$1
root=$(mktemp -d /tmp/vdoctor-XXXXXX)
trap 'rm -rf "$root"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
unset VELTRO_HID_BUS
export VELTRO_DOCTOR_ROOT=$root
mkdir -p "$root/sys/class/hidraw" "$root/dev" "$root/bus"

status=0
"$ctl" doctor >"$root/out" || status=$?
[ "$status" -eq 1 ] || fail "no module: exit $status"
tail -n 1 "$root/out" | grep -q "^No module can be used: Modules on USB: " || fail "no module: $(cat "$root/out")"

mkdir -p "$root/sys/class/hidraw/hidraw3/device"
printf 'HID_ID=0003:0000F055:00000506\n' >"$root/sys/class/hidraw/hidraw3/device/uevent"
: >"$root/dev/hidraw3"
"$ctl" doctor >"$root/out" || fail "a module that opens: exit $?"
[ "$(tail -n 1 "$root/out")" = "A module can be used." ] || fail "a module that opens: $(cat "$root/out")"
grep -q "^ok    LFC module 0xF055:0x0506 at $root/dev/hidraw3: can be opened and used" "$root/out" ||
  fail "the module's line: $(cat "$root/out")"
"$ctl" doctor --json | grep -q '"usable": true' || fail "--json does not say usable"

status=0
"$ctl" doctor --bus "$root/bus" >"$root/out" || status=$?
[ "$status" -eq 1 ] || fail "empty bus: exit $status"
grep -q "^note  Virtual HID bus $root/bus: in use instead of the system's HID devices" "$root/out" ||
  fail "empty bus: $(cat "$root/out")"
echo "veltroctl doctor: ok"
