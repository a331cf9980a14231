#!/usr/bin/env bash
# The simulator registers its VXI-11 core channel with a real portmapper (Debian's
# rpcbind) and takes the registration back at exit, so that an unmodified client finds
# it through TCPIP::127.0.0.1::INSTR without --portmapper:
#   rpcbind_registration.sh SIMULATOR SCRIPT_DIR
# It runs in a network namespace of its own (in_netns.sh) and starts an rpcbind there,
# so that it never registers with the host's. Exits 77 (skipped) when rpcbind or
# pyvisa-py is not installed, no namespace can be made, or rpcbind cannot run in it.
set -u
sim=$1 here=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v rpcinfo >/dev/null || skip "rpcinfo (rpcbind) is not installed"
command -v rpcbind >/dev/null || [ -x /usr/sbin/rpcbind ] || skip "rpcbind is not installed"
/usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null ||
  skip "python3-pyvisa and python3-pyvisa-py are not installed"
[ -n "${QV4200_IN_NETNS:-}" ] || exec bash "$here/in_netns.sh" bash "$0" "$@"

work=$(mktemp -d)
rpcbind_pid= sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && { kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; }
  [ -n "$rpcbind_pid" ] && { kill "$rpcbind_pid" 2>/dev/null; wait "$rpcbind_pid" 2>/dev/null; }
  rm -rf "$work"
}
trap cleanup EXIT

# 395183 is the VXI-11 core program (0x0607AF).
registered() { rpcinfo -p 127.0.0.1 2>/dev/null | awk '$1 == 395183 && $3 == "tcp" {print $4}'; }

# The namespace is new: no portmapper runs in it until this one.
if rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  echo "FAIL: a portmapper answers in the test's own namespace before rpcbind started"; exit 1
fi
mkdir -p /run/rpcbind
/usr/sbin/rpcbind -f -w >"$work/rpcbind.log" 2>&1 &
rpcbind_pid=$!
for _ in $(seq 50); do
  rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break
  kill -0 "$rpcbind_pid" 2>/dev/null || break
  sleep 0.1
done
rpcinfo -p 127.0.0.1 >/dev/null 2>&1 ||
  skip "rpcbind does not run in the test's namespace: $(cat "$work/rpcbind.log")"

"$sim" --vxi11 127.0.0.1:0 >"$work/out" 2>"$work/err" </dev/null &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.1; done
resource=$(head -n1 "$work/out")
port=$(sed -E 's/.*:([0-9]+)::inst0::INSTR$/\1/' <<<"$resource")
fail=0
# A simulator that printed no resource has no port, and must not match an empty registration.
if [ -n "$port" ] && [ "$(registered)" = "$port" ]; then
  echo "ok: rpcbind has VXI-11 at port $port"
else
  echo "FAIL: rpcbind has '$(registered)' for VXI-11, the simulator listens on $port"; fail=1
fi
timeout 60 /usr/bin/python3 - <<'PY' || fail=1
import pyvisa
rm = pyvisa.ResourceManager("@py")
inst = rm.open_resource("TCPIP::127.0.0.1::INSTR")
inst.timeout = 10000
inst.write_termination = "\r"
inst.read_termination = None
idn = inst.query("*IDN?")
inst.close()
rm.close()
assert idn == "DV Instruments,QV4204,SIM00001,1.02\r", repr(idn)
print("ok: pyvisa-py finds it through rpcbind:", idn.strip())
PY
kill "$sim_pid"; wait "$sim_pid" 2>/dev/null; sim_pid=
if [ -z "$(registered)" ]; then
  echo "ok: the registration went with the simulator"
else
  echo "FAIL: rpcbind still has VXI-11 at $(registered)"; fail=1
fi
exit $fail
