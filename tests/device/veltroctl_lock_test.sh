#!/bin/sh
# Two veltroctl processes on one simulated module: the module lock keeps
# them apart. A program that finds the module in use is refused with the
# holder's name and process id and sends nothing; a killed holder leaves no
# lock behind; and a program doing gets and sends while another keeps
# getting the map ends every one of them with the right map. The counts
# are checked as well: the reader must have read maps and been refused,
# and the writer refused, so that no check passes on runs that never met.
#   veltroctl_lock_test.sh VELTRO_SIM VELTROCTL
set -eu
sim=$1
ctl=$2
work=$(mktemp -d /tmp/vlock-XXXXXX)
bus=$work/bus
sim_pid=
holder_pid=
reader_pid=
cleanup() {
  set +e
  [ -n "$holder_pid" ] && kill -KILL "$holder_pid" 2>/dev/null
  [ -n "$reader_pid" ] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Lock files go to the runtime folder; this test uses one of its own.
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR=$work/run
export VELTRO_HID_BUS=$bus

"$sim" --bus "$bus" --latency-us 1000 </dev/null >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -S "$bus/lfc.sock" ] && break
  sleep 0.05
done

# Reference maps: the module's map after each of the two sends used below.
"$ctl" device get --all "$work/start" >/dev/null 2>&1 || fail "the first get failed"
for k in 1 2; do
  "$ctl" device send "$work/start/position-$k.lvm" --position 2 --yes >/dev/null 2>&1 || fail "reference send $k"
  "$ctl" device get --all "$work/after$k" >/dev/null 2>&1 || fail "reference get $k"
done
cmp -s "$work/after1/position-2.lvm" "$work/after2/position-2.lvm" && fail "the two sends give the same map"

# A live read-out holds the module while it runs.
"$ctl" live 1 --count 100000 --interval-ms 50 >/dev/null 2>&1 &
holder_pid=$!
held=
for _ in $(seq 200); do
  if grep -qx "$holder_pid" "$work/run/veltro/"*.lock 2>/dev/null; then held=yes; break; fi
  sleep 0.05
done
[ -n "$held" ] || fail "the live read-out did not take the module's lock"
grep -qx veltroctl "$work/run/veltro/"*.lock || fail "the lock file does not name veltroctl"

for command in "device get --all $work/refused" "device info" "device errors" "live 1 --count 1"; do
  prefix=$(echo "$command" | cut -d' ' -f1-2)
  [ "$prefix" = "live 1" ] && prefix=live
  # shellcheck disable=SC2086
  if "$ctl" $command >"$work/out" 2>"$work/err"; then fail "'$command' ran while the module was in use"; fi
  expected="veltroctl $prefix: the module is in use by veltroctl, process $holder_pid"
  [ "$(cat "$work/err")" = "$expected" ] || fail "'$command' said '$(cat "$work/err")', not '$expected'"
done
[ -e "$work/refused" ] && fail "a refused get wrote files"

# A holder killed outright leaves the module free at once.
kill -KILL "$holder_pid"
wait "$holder_pid" 2>/dev/null || true
holder_pid=
"$ctl" device info >/dev/null 2>"$work/err" || fail "the module stayed locked after its holder was killed: $(cat "$work/err")"

# Runs a command again for as long as it is refused (each refusal counted
# in writer-refusals); any other failure fails.
until_not_refused() {
  while ! "$@" >/dev/null 2>"$work/err.$$"; do
    grep -q "the module is in use by veltroctl, process [0-9][0-9]*$" "$work/err.$$" ||
      fail "'$*' failed: $(cat "$work/err.$$")"
    echo refused >>"$work/writer-refusals"
  done
}
# How many lines of file $2 hold $1 (0 when there is no file yet).
count() {
  n=$(grep -c "$1" "$2" 2>/dev/null) || true
  echo "${n:-0}"
}

# A reader keeps getting the whole map; every map it gets is one of the two
# the writer leaves, never a mixture.
(
  trap - EXIT
  n=0
  while [ ! -e "$work/done" ]; do
    n=$((n + 1))
    if "$ctl" device get --all "$work/read$n" >/dev/null 2>"$work/read.err"; then
      cmp -s "$work/read$n/position-1.lvm" "$work/start/position-1.lvm" || fail "read $n: position 1 changed"
      cmp -s "$work/read$n/position-2.lvm" "$work/after1/position-2.lvm" ||
        cmp -s "$work/read$n/position-2.lvm" "$work/after2/position-2.lvm" || fail "read $n: a wrong map"
      echo ok >>"$work/reads"
    else
      grep -q "the module is in use by veltroctl, process [0-9][0-9]*$" "$work/read.err" ||
        fail "read $n failed: $(cat "$work/read.err")"
      echo refused >>"$work/reads"
    fi
    rm -rf "$work/read$n"
  done
) &
reader_pid=$!

# The writer: at least ten sends, each followed by a get that must find
# what it sent; more (up to 40) until the two have met both ways: the
# reader has read maps and been refused, and the writer been refused.
met() {
  [ "$(count ok "$work/reads")" -ge 3 ] && [ "$(count refused "$work/reads")" -ge 1 ] &&
    [ "$(count refused "$work/writer-refusals")" -ge 1 ]
}
i=0
while [ $i -lt 10 ] || { [ $i -lt 40 ] && ! met; }; do
  i=$((i + 1))
  k=$((i % 2 + 1))
  until_not_refused "$ctl" device send "$work/start/position-$k.lvm" --position 2 --yes
  rm -rf "$work/got"
  until_not_refused "$ctl" device get --all "$work/got"
  diff -r "$work/got" "$work/after$k" >/dev/null || fail "get $i after send $i: not the map sent"
done
touch "$work/done"
wait "$reader_pid" || fail "the reader found a fault"
reader_pid=
reads=$(count ok "$work/reads")
refusals=$(count refused "$work/reads")
writer_refusals=$(count refused "$work/writer-refusals")
echo "writer: $i rounds, $writer_refusals refusals; reader: $reads maps read, $refusals refusals"
[ "$reads" -ge 3 ] || fail "the reader read $reads maps: the check of what it reads did not run"
[ "$refusals" -ge 1 ] || fail "the reader was never refused: the two never met"
[ "$writer_refusals" -ge 1 ] || fail "the writer was never refused: the two never met"
exit 0
