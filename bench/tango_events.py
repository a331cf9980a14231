#!/usr/bin/env python3
"""The TANGO side of scripts/bench's tango row: a qv4200-tango server on RESOURCE with an
acquisition period shorter than an acquisition (its loop runs back to back), one PyTango
client subscribed to Waveform1's change events for SECONDS. Prints one JSON line: the
events received, the seconds, and the median and 95th percentile of the time from the
event's time (when the device had the acquisition's answer) to the client's callback.

    tango_events.py SERVER RESOURCE SECONDS
"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import tango


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    server, resource, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
    directory = tempfile.mkdtemp(prefix="qv4200-bench-tango-")
    path = os.path.join(directory, "bench.res")
    with open(path, "w") as f:
        f.write('qv4200-tango/bench/DEVICE/QV4200: "bench/qv4200/1"\n'
                f'bench/qv4200/1->Resource: "{resource}"\n'
                'bench/qv4200/1->AcquisitionPeriod: 0.001\n')
    port = free_port()
    env = dict(os.environ, TANGO_HOST="127.0.0.1:1")
    process = subprocess.Popen([server, "bench", f"-file={path}", "-ORBendPoint",
                                f"giop:tcp:127.0.0.1:{port}"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=env)
    try:
        for line in process.stdout:
            if "Ready to accept request" in line:
                break
        else:
            raise SystemExit("qv4200-tango did not start")
        threading.Thread(target=process.stdout.read, daemon=True).start()
        d = tango.DeviceProxy(f"tango://127.0.0.1:{port}/bench/qv4200/1#dbase=no")
        deadline = time.monotonic() + 20
        while d.state() != tango.DevState.RUNNING:
            if time.monotonic() > deadline:
                raise SystemExit(f"the device is {d.state()}: {d.status()}")
            time.sleep(0.05)
        delays = []
        counting = threading.Event()

        def push(event):
            now = time.time()
            if not event.err and counting.is_set():
                delays.append(now - event.attr_value.time.totime())

        d.subscribe_event("Waveform1", tango.EventType.CHANGE_EVENT, push)
        time.sleep(0.2)  # the value at subscription is not counted
        counting.set()
        start = time.monotonic()
        time.sleep(seconds)
        counting.clear()
        elapsed = time.monotonic() - start
        delays.sort()
        print(json.dumps({
            "events": len(delays), "seconds": elapsed,
            "median_s": statistics.median(delays) if delays else None,
            "p95_s": delays[int(0.95 * (len(delays) - 1))] if delays else None}))
    finally:
        process.terminate()
        process.wait(20)


if __name__ == "__main__":
    main()
