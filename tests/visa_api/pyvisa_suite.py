"""PyVISA's own instrument-assisted suite (pyvisa.testsuite.keysight_assisted_tests, as
Debian's python3-pyvisa ships it) against the echo instrument, on VXI-11 and a raw
socket, through PyVISA's ctypes backend on libqvisa; or, with --backend py, on
pyvisa-py, for the comparison in docs/qvisa.md.

    pyvisa_suite.py LIBQVISA ECHO_INSTRUMENT [--backend qvisa|py] [--report FILE]

The suite names its instrument TCPIP::127.0.0.1::INSTR (the portmapper on port 111)
and TCPIP::127.0.0.1::5025::SOCKET; the echo instrument takes both ports, so this needs
them free (root, nothing else there: ctest runs it under the port111 lock) and exits 77
(skipped) otherwise. The user's own configuration is kept out: HOME is a directory of
the run's own, with the .pyvisarc and the qvisa aliases file the suite expects.

Tests that cannot pass on any VISA but the one the suite was written against are
deselected, each with its reason (EXPECTED_ELSEWHERE). Every other test must pass.
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile

# Tests that ask for what only the suite's own set-up has (a vendor's rounding or
# naming, a shell history), with the reason.
EXPECTED_ELSEWHERE = {
    "test_shell.py::TestVisaShell::test_read_write":
        "asks for the identity of the Keysight virtual instrument (\"Keysight \")",
    "test_tcpip_resources.py::TestTCPIPInstr::test_timeout":
        "expects VI_TMO_IMMEDIATE to read back as 1 ms, the Keysight library's rounding",
    "test_tcpip_resources.py::TestTCPIPInstr::test_attribute_handling":
        "expects VI_TMO_IMMEDIATE to read back as 1 ms, the Keysight library's rounding",
    "test_tcpip_resources.py::TestTCPIPSocket::test_timeout":
        "expects VI_TMO_IMMEDIATE to read back as 1 ms, the Keysight library's rounding",
    "test_tcpip_resources.py::TestTCPIPSocket::test_attribute_handling":
        "expects VI_TMO_IMMEDIATE to read back as 1 ms, the Keysight library's rounding",
    "test_tcpip_resources.py::TestTCPIPSocket::test_stb":
        "expects viReadSTB on a raw socket to send *STB? unasked; qvisa does so only with "
        "VI_ATTR_IO_PROT = VI_PROT_4882_STRS",
    "test_tcpip_resources.py::TestTCPIPInstr::test_getting_unknown_buffer":
        "expects 1 never to be a job id; PyVISA keeps the ids of earlier tests' jobs",
}


def port_free(port, kind=socket.SOCK_STREAM):
    try:
        with socket.socket(socket.AF_INET, kind) as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("libqvisa")
    parser.add_argument("echo")
    parser.add_argument("--backend", choices=("qvisa", "py"), default="qvisa")
    parser.add_argument("--report", help="write pytest's one-line results here")
    parser.add_argument("pytest_args", nargs="*")
    args, extra = parser.parse_known_args()
    args.pytest_args += [a for a in extra if a != "--"]
    try:
        import pytest  # noqa: F401
        import pyvisa.testsuite.keysight_assisted_tests  # noqa: F401
    except ImportError as missing:
        print(f"skipped: {missing}")
        return 77
    if args.backend == "py":
        try:
            import pyvisa_py  # noqa: F401
        except ImportError as missing:
            print(f"skipped: {missing}")
            return 77
    if not (port_free(111) and port_free(111, socket.SOCK_DGRAM) and port_free(5025)):
        print("skipped: ports 111 and 5025 of 127.0.0.1 are not free")
        return 77

    echo = subprocess.Popen([args.echo, "--vxi11", "0", "--portmapper", "111",
                             "--socket", "5025"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        for line in echo.stdout:
            if line.strip() == "ready":
                break
        else:
            print("the echo instrument did not start")
            return 1
        with tempfile.TemporaryDirectory() as home:
            with open(os.path.join(home, ".pyvisarc"), "w") as rc:
                rc.write(f"[Paths]\nVISA library: {os.path.abspath(args.libqvisa)}\n")
            # The alias the suite expects (its ALIASES), where qvisa reads aliases.
            os.makedirs(os.path.join(home, ".config", "qvisa"))
            with open(os.path.join(home, ".config", "qvisa", "aliases"), "w") as aliases:
                aliases.write("tcpip = TCPIP0::127.0.0.1::inst0::INSTR\n"
                              "socket = TCPIP0::127.0.0.1::5025::SOCKET\n")
            env = dict(os.environ, HOME=home, PYVISA_KEYSIGHT_VIRTUAL_INSTR="1",
                       QVISA_LAN_DISCOVERY="127.0.0.1", XDG_CONFIG_HOME="")
            env.pop("XDG_CONFIG_HOME")
            env.pop("PYVISA_LIBRARY", None)
            if args.backend == "py":
                env["PYVISA_LIBRARY"] = "@py"
            command = [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-rA",
                       "--pyargs", "pyvisa.testsuite.keysight_assisted_tests"]
            for test, why in EXPECTED_ELSEWHERE.items():
                print(f"deselected {test}: {why}")
                command += ["--deselect", test]
            command += args.pytest_args
            result = subprocess.run(command, env=env, cwd=home, capture_output=True, text=True)
            sys.stdout.write(result.stdout[-20000:])
            sys.stderr.write(result.stderr[-5000:])
            if args.report:
                with open(args.report, "w") as report:
                    report.write(result.stdout)
            return result.returncode
    finally:
        echo.stdin.close()
        echo.wait(timeout=30)


if __name__ == "__main__":
    sys.exit(main())
