#!/usr/bin/env bash
# The simulator as a good neighbour of other VXI-11 servers on one host with a real
# portmapper (Debian's rpcbind):
#   - a second simulator leaves the first one's registration in place, says so, and
#     serves on its own port; its exit leaves the first one registered;
#   - SIGHUP ends a simulator with its cleanup: its registration goes;
#   - the registration of a simulator killed outright (SIGKILL) is replaced by the next.
#   rpcbind_neighbour.sh SIMULATOR
# Runs in a network and mount namespace of its own (its own loopback, its own /run for
# rpcbind's socket and state), so that it never touches the host's rpcbind or networks.
# Exits 77 (skipped) when that cannot be had.
set -u
sim=$1
skip() { echo "SKIPPED: $*"; exit 77; }

if [ "${QVSIM_OWN_NAMESPACE:-}" != 1 ]; then
  [ "$(id -u)" -eq 0 ] || skip "a namespace of the test's own needs root"
  command -v unshare >/dev/null || skip "unshare (util-linux) is not installed"
  command -v rpcinfo >/dev/null && [ -x /usr/sbin/rpcbind ] || skip "rpcbind is not installed"
  command -v ip >/dev/null || skip "ip (iproute2) is not installed"
  unshare --net --mount true 2>/dev/null || skip "cannot make a network namespace here"
  QVSIM_OWN_NAMESPACE=1 exec unshare --net --mount bash "$0" "$@"
fi

# Under the sanitizers, leaks are told by the whole stack (libtirpc has no frame
# pointers), so that the suppression of libtirpc's own leaks finds them.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"
mount -t tmpfs qvsim-run /run || skip "cannot mount a private /run"
ip link set lo up
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p /run/rpcbind
/usr/sbin/rpcbind -f -w >"$work/rpcbind.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
rpcinfo -p 127.0.0.1 >/dev/null 2>&1 || skip "rpcbind did not start: $(cat "$work/rpcbind.log")"

fail=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: expected '$2', got '$3'"; fail=1; fi
}
# 395183 is the VXI-11 core program (0x0607AF).
registered() { rpcinfo -p 127.0.0.1 2>/dev/null | awk '$1 == 395183 && $3 == "tcp" {print $4}'; }
# start NAME: a simulator in the background; sets pid_NAME and port_NAME.
start() {
  "$sim" --vxi11 127.0.0.1:0 >"$work/$1.out" 2>"$work/$1.err" </dev/null &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 100); do [ -s "$work/$1.out" ] && break; sleep 0.1; done
  printf -v "pid_$1" %s "$pid"
  printf -v "port_$1" %s "$(sed -nE '1s/^TCPIP0::127\.0\.0\.1:([0-9]+)::inst0::INSTR$/\1/p' "$work/$1.out")"
}
stop() {  # stop NAME SIGNAL: sets status to the simulator's exit status
  local pid_var="pid_$1"
  kill "-$2" "${!pid_var}"
  wait "${!pid_var}"
  status=$?
  [ "$status" -eq 0 ] || [ "$2" = KILL ] || { echo "the $1 simulator said:"; cat "$work/$1.err"; }
}

start first
[ -n "$port_first" ] || { echo "FAIL: the first simulator printed no port"; cat "$work/first.err"; exit 1; }
check "the first simulator is registered" "$port_first" "$(registered)"

start second
[ -n "$port_second" ] || { echo "FAIL: the second simulator printed no port"; cat "$work/second.err"; exit 1; }
check "the second leaves the first one's registration" "$port_first" "$(registered)"
if grep -q "another running server (port $port_first)" "$work/second.err"; then
  echo "ok: the second says so: $(cat "$work/second.err")"
else
  echo "FAIL: the second says nothing of the registration it left: '$(cat "$work/second.err")'"; fail=1
fi
stop second HUP
check "the second ends cleanly at SIGHUP" 0 "$status"
check "the first is still registered after the second has gone" "$port_first" "$(registered)"
stop first HUP
check "the first ends cleanly at SIGHUP" 0 "$status"
check "SIGHUP took the first one's registration back" "" "$(registered)"

start killed
stop killed KILL
check "a simulator killed outright leaves its registration" "$port_killed" "$(registered)"
start next
check "the next simulator replaces a registration whose server has gone" "$port_next" "$(registered)"
check "and says nothing about it" "" "$(cat "$work/next.err")"
stop next TERM
check "it ends cleanly at SIGTERM" 0 "$status"
check "its registration went with it" "" "$(registered)"
exit $fail
