"""What users reach for: the simulator's own options through the tool, identities of LAN
instruments in the listing, the shell's Ctrl-C and Ctrl-D, a second simulator on a link
that is taken. As a user types it."""
import os
import re
import subprocess
import tempfile
import unittest

from test_qv4200 import ENV, QV4200, SIM, Server, TerminalRun, run, tcp_and_udp_port


class Simulator(unittest.TestCase):
    def test_the_tool_passes_the_simulators_options_through(self):
        sim = subprocess.Popen([QV4200, "sim", "--serial", "--vxi11", "127.0.0.1:0",
                                "--portmapper", "0"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=ENV)
        self.addCleanup(sim.stderr.close)
        self.addCleanup(sim.stdout.close)
        self.addCleanup(sim.wait)
        self.addCleanup(sim.terminate)
        serial, lan = sim.stdout.readline().strip(), sim.stdout.readline().strip()
        self.assertRegex(serial, r"^ASRL/dev/pts/\d+::INSTR$")
        self.assertRegex(lan, r"^TCPIP0::127\.0\.0\.1:\d+::inst0::INSTR$")
        for resource in [serial, lan]:
            self.assertIn("QV4204", run("-r", resource, "info", check=0)[1])

    def test_sim_help_shows_the_simulators_options(self):
        _, out, _ = run("sim", "--help", check=0)
        for option in ["--serial", "--link PATH", "--pace", "--vxi11", "--storage", "--socket"]:
            self.assertIn(option, out)

    def test_a_second_simulator_on_a_taken_link_is_refused(self):
        with tempfile.TemporaryDirectory() as d:
            link = os.path.join(d, "qv4200")
            first = Server(self, SIM, "--serial", "--link", link)
            self.assertEqual(first.resource, f"ASRL{link}::INSTR")
            second = subprocess.run([SIM, "--serial", "--link", link], capture_output=True,
                                    text=True, timeout=30)
            self.assertNotEqual(second.returncode, 0)
            self.assertIn(f"--link {link} already leads to", second.stderr)
            self.assertEqual(second.stdout, "")
            # The first keeps its link and its clients.
            self.assertIn("QV4204", run("-r", first.resource, "info", check=0)[1])
            first.process.terminate()
            first.process.wait(timeout=30)
            self.assertFalse(os.path.lexists(link))  # its own link goes with it


class Listing(unittest.TestCase):
    def test_probe_asks_lan_instruments_for_their_identity(self):
        vxi11 = Server(self, SIM, "--vxi11", "127.0.0.1:0", "--portmapper", "0")
        portmapper = tcp_and_udp_port(vxi11.process)
        env = dict(ENV, QVISA_LAN_DISCOVERY=f"127.0.0.1:{portmapper}",
                   QVISA_LAN_DISCOVERY_TMO="500")
        _, out, _ = run("list", "--probe", check=0, env=env)
        core = re.search(r":(\d+)::inst0::INSTR$", vxi11.resource).group(1)
        self.assertRegex(out, rf"(?m)^TCPIP0::127\.0\.0\.1:{core}::inst0::INSTR +LAN  .*,QV4204,")


class Shell(TerminalRun, unittest.TestCase):
    """scpi -i on a terminal."""

    def spawn(self, *args):
        state = tempfile.mkdtemp(prefix="qv4200-state-")
        return super().spawn(*args, env=dict(ENV, XDG_STATE_HOME=state))

    def test_ctrl_c_clears_the_line_and_ctrl_d_leaves(self):
        fd = self.spawn("--sim", "scpi", "-i")
        self.read_until(fd, rb"qv4200> ")
        os.write(fd, b"BOGUS")
        self.read_until(fd, rb"BOGUS")
        os.write(fd, b"\x03")  # Ctrl-C: the terminal sends SIGINT
        self.read_until(fd, rb"\^C\r?\n.*qv4200> ")
        os.write(fd, b"*IDN?\r")  # what was typed before Ctrl-C is gone
        seen = self.read_until(fd, rb"QV4204.*qv4200> ")
        self.assertNotIn(b"Undefined header", seen)
        self.assertNotIn(b"BOGUS*IDN", seen)
        os.write(fd, b"\x04")  # Ctrl-D on an empty line
        _, status = os.waitpid(self.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)


if __name__ == "__main__":
    unittest.main()
