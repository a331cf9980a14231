"""The examples of the README and of the pages in docs/ run as written: every qv4200
command line of them that uses the bundled simulator, and the PyVISA snippet on an
instrument that the driver has used (the text-header record layout) and on one it has
not (the fixed-header layout). The README starts with the two commands."""
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

from test_qv4200 import ENV, HERE, QV4200, SIM, simulator

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
PAGES = [os.path.join(ROOT, "README.md"), *sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


README = read(PAGES[0])
DOCS = "\n".join(read(page) for page in PAGES)


def blocks(language, text=DOCS):
    return re.findall(rf"```{language}\n(.*?)```", text, re.S)


class Readme(unittest.TestCase):
    def test_every_simulated_command_line_runs(self):
        lines = [line for block in blocks("sh") for line in block.splitlines()
                 if line.startswith("build/tools/qv4200 --sim ")]
        self.assertGreaterEqual(len(lines), 6)
        with tempfile.TemporaryDirectory() as d:
            for line in lines:
                with self.subTest(line=line):
                    words = shlex.split(line, comments=True)
                    p = subprocess.run([QV4200, *words[1:]], cwd=d, capture_output=True,
                                       timeout=120, env=ENV)
                    self.assertEqual(p.returncode, 0, p.stderr)

    def test_the_pyvisa_snippet_reads_a_trace(self):
        snippet = next(b for b in blocks("python") if "TRAC? INT1" in b)
        for used_by_the_driver in [True, False]:
            with self.subTest(used_by_the_driver=used_by_the_driver):
                resource = simulator(self)
                if used_by_the_driver:
                    subprocess.run([QV4200, "-r", resource, "info"], check=True, timeout=60,
                                   capture_output=True, env=ENV)
                code = snippet.replace("ASRL/dev/ttyUSB0::INSTR", resource)
                p = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True,
                                   text=True, timeout=120)
                self.assertEqual(p.returncode, 0, p.stderr)
                if used_by_the_driver:
                    self.assertRegex(p.stdout, r"^INT1 2500 samples [\d.E+-]+ s apart\n$")
                else:
                    self.assertEqual(p.stdout, "")

    def test_the_example_program_is_built_by_the_demo(self):
        with open(os.path.join(ROOT, "scripts", "demo")) as f:
            self.assertRegex(f.read(), r"--target [^\n]*\bquick_acquisition\b")
        self.assertIn("--target quick_acquisition", DOCS)

    def test_the_readme_starts_with_the_two_commands(self):
        first = blocks("sh", README)[0]
        self.assertEqual([line.split("#")[0].strip() for line in first.splitlines()],
                         ["scripts/demo", "scripts/test"])
        self.assertLess(README.index(first), README.index("\n## "))


if __name__ == "__main__":
    unittest.main()
