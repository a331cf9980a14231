#!/usr/bin/env bash
# The example program against one simulated instrument over its serial front and over
# its VXI-11 front: both summaries must be the same, and the one the input signal gives.
#
#   example_on_both_links.sh QV4200_SIM QUICK_ACQUISITION
set -euo pipefail

sim=$1
example=$2
work=$(mktemp -d)
sim_pid=
cleanup() {
    if [[ -n $sim_pid ]]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# Channel 1: a 1 kHz sine of 0.75 V peak around 0.5 V, so that a wrong scale or a lost
# offset shows in the summary.
"$sim" --serial --vxi11 0 --ch1 sine,freq=1e3,amp=0.75,offset=0.5 \
    >"$work/resources" 2>"$work/sim.log" </dev/null &
sim_pid=$!

# The simulator prints one resource per front once it serves them.
for _ in $(seq 100); do
    [[ $(wc -l <"$work/resources") -ge 2 ]] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$work/sim.log" >&2; exit 1; }
    sleep 0.1
done
serial=$(grep '^ASRL' "$work/resources" || true)
lan=$(grep '^TCPIP' "$work/resources" || true)
if [[ -z $serial || -z $lan ]]; then
    echo "the simulator did not name both fronts:" >&2
    cat "$work/resources" "$work/sim.log" >&2
    exit 1
fi

cat >"$work/expected" <<'SUMMARY'
points: 2500
sample interval: 2e-06 s
minimum: -0.250000 V
maximum: 1.250000 V
SUMMARY

for link in serial lan; do
    resource=${!link}
    if ! timeout 60 "$example" "$resource" >"$work/$link.out" 2>"$work/$link.err"; then
        echo "quick_acquisition $resource failed:" >&2
        cat "$work/$link.err" >&2
        exit 1
    fi
    echo "== $resource"
    cat "$work/$link.out"
done

if ! diff -u "$work/serial.out" "$work/lan.out"; then
    echo "the summaries differ between the serial line and VXI-11" >&2
    exit 1
fi
if ! diff -u "$work/expected" "$work/serial.out"; then
    echo "the summary is not the input signal's" >&2
    exit 1
fi
