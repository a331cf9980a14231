#!/usr/bin/env bash
# The simulator registers its VXI-11 core channel with a real portmapper (Debian's
# rpcbind) and takes the registration back at exit, so that an unmodified client finds
# it through TCPIP::127.0.0.1::INSTR without --portmapper:
#   rpcbind_registration.sh SIMULATOR SCRIPT_DIR
# Uses the rpcbind that runs on this host, or starts one for the test (and stops it
# after). Exits 77 (skipped) when neither can be had.
set -u
sim=$1 here=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v rpcinfo >/dev/null || skip "rpcinfo (rpcbind) is not installed"
/usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null ||
  skip "python3-pyvisa and python3-pyvisa-py are not installed"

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

if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || skip "no portmapper runs and starting rpcbind needs root"
  command -v rpcbind >/dev/null || skip "rpcbind is not installed"
  mkdir -p /run/rpcbind
  /usr/sbin/rpcbind -f -w >"$work/rpcbind.log" 2>&1 &
  rpcbind_pid=$!
  for _ in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
  rpcinfo -p 127.0.0.1 >/dev/null 2>&1 || skip "rpcbind did not start: $(cat "$work/rpcbind.log")"
  # A portmapper of another program (not rpcbind) on port 111 takes no registration.
fi
rpcinfo -p 127.0.0.1 | grep -q portmapper || skip "what answers on port 111 is no rpcbind"

"$sim" --vxi11 127.0.0.1:0 >"$work/out" 2>"$work/err" </dev/null &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/out" ] && break; sleep 0.1; done
resource=$(head -n1 "$work/out")
port=$(sed -E 's/.*:([0-9]+)::INSTR$/\1/' <<<"$resource")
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
