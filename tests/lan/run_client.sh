#!/usr/bin/env bash
# Starts the simulator with its VXI-11 front and its portmapper answer on port 111, then
# lets a LAN client we did not write query it through the standard TCPIP::host::INSTR
# route (portmapper, create_link, device_write, device_read):
#   run_client.sh SIMULATOR lxi|pyvisa SCRIPT_DIR
# It runs in a network namespace of its own (in_netns.sh), where port 111 is always free
# and nothing reaches the host's rpcbind. Exits 77 (skipped) when the client is not
# installed or no namespace can be made.
set -u
sim=$1 client=$2 here=$3
skip() { echo "SKIPPED: $*"; exit 77; }

case $client in
  lxi) command -v lxi >/dev/null || skip "lxi-tools is not installed" ;;
  pyvisa) /usr/bin/python3 -c 'import pyvisa, pyvisa_py' 2>/dev/null ||
            skip "python3-pyvisa and python3-pyvisa-py are not installed" ;;
  *) echo "unknown client $client"; exit 2 ;;
esac
[ -n "${QV4200_IN_NETNS:-}" ] || exec bash "$here/in_netns.sh" bash "$0" "$@"

work=$(mktemp -d)
"$sim" --vxi11 127.0.0.1:0 --portmapper 111 >"$work/out" 2>"$work/err" &
pid=$!
cleanup() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
for _ in $(seq 100); do
  [ -s "$work/out" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$work/out" ]; then
  echo "the simulator did not start:"; cat "$work/err"; exit 1
fi
# The client's portmapper is the simulator's own answer, in this namespace.
if ss -Htlnp 'sport = :111' | grep -q "pid=$pid,"; then
  echo "ok: port 111 of the test's own namespace is the simulator's"
else
  echo "FAIL: port 111 is not the simulator's: $(ss -Htlnp 'sport = :111')"; exit 1
fi
resource=$(head -n1 "$work/out")
[ "$resource" = "TCPIP0::127.0.0.1::inst0::INSTR" ] || { echo "unexpected resource $resource"; exit 1; }

fail=0
expect_idn="DV Instruments,QV4204,SIM00001,1.02"
case $client in
  lxi)
    idn=$(timeout 30 lxi scpi -a 127.0.0.1 -t 10 "*IDN?" | tr -d '\r\n')
    if [ "$idn" = "$expect_idn" ]; then echo "ok: *IDN? -> $idn"; else echo "FAIL: *IDN? -> '$idn'"; fail=1; fi
    timeout 30 lxi scpi -a 127.0.0.1 -t 10 "TRAC? INT1" >"$work/trace"
    header=$(head -c 7 "$work/trace")
    size=$(stat -c %s "$work/trace")
    # "#510034", the 10034 bytes of the record and the 5 bytes of trailer.
    if [ "$header" = "#510034" ] && [ "$size" -eq 10046 ]; then
      echo "ok: TRAC? INT1 -> $header..., $size bytes"
    else
      echo "FAIL: TRAC? INT1 -> '$header', $size bytes"; fail=1
    fi
    ;;
  pyvisa)
    timeout 60 /usr/bin/python3 "$here/pyvisa_query.py" "$resource" "$expect_idn" || fail=1
    ;;
esac
exit $fail
