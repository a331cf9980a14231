"""qv4200.lib against the header: the C compiler is the judge of every constant's value
and every function's types, so that header and binding never drift."""
from __future__ import annotations

import ctypes
import json
import re
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT
from qv4200 import _header, lib

HEADER = ROOT / "include" / "dvQV4200.h"
VISA = ROOT / "platform" / "qvisa" / "include"
REGENERATE = "regenerate it with: python3 python/generate_binding.py"

pytestmark = pytest.mark.skipif(shutil.which("cc") is None, reason="needs a C compiler")


def header_text() -> str:
    return re.sub(r"/\*.*?\*/", " ", HEADER.read_text(), flags=re.S)


def header_constant_names() -> list[str]:
    """Every object-like macro and enumerator the header defines, found by name only."""
    text = header_text()
    names = [n for n in re.findall(r"^\s*#\s*define\s+(\w+)[ \t]+\S", text, flags=re.M)
             if n not in ("DVQV4200_API",)]
    for body in re.findall(r"\benum\s*\w*\s*\{([^}]*)\}", text):
        names += [item.split("=")[0].strip() for item in body.split(",") if item.strip()]
    return names


def header_function_names() -> list[str]:
    return re.findall(r"DVQV4200_API\s+\w+\s+_VI_FUNC\s+(\w+)\s*\(", header_text())


def compile_c(tmp_path, source: str, *extra: str) -> subprocess.CompletedProcess[str]:
    c = tmp_path / "check.c"
    c.write_text(source)
    return subprocess.run(["cc", "-std=c99", "-Wall", "-Werror", "-Wno-unused-variable", f"-I{ROOT / 'include'}",
                           f"-I{VISA}", str(c), *extra], capture_output=True, text=True)


def compile_and_run(tmp_path, source: str) -> str:
    built = compile_c(tmp_path, source, "-o", str(tmp_path / "check"))
    assert built.returncode == 0, f"{built.stderr}\nthe binding does not match the header; {REGENERATE}"
    return subprocess.run([str(tmp_path / "check")], capture_output=True, text=True, check=True).stdout


def c_string(text: str) -> str:
    return json.dumps(text)


def test_every_constant_of_the_header_has_the_value_the_compiler_gives(tmp_path):
    names = header_constant_names()
    missing = [n for n in names if n not in _header.DRIVER_CONSTANTS and n != "DVQV4200_H"]
    assert not missing, f"in the header but not in the binding: {missing}; {REGENERATE}"
    checked = [n for n in names if n != "DVQV4200_H"]
    visa_names = [n for n in vars(_header) if re.fullmatch(r"(VI|QVISA)_\w+", n) and n not in checked]
    lines = ['#include <stdio.h>', '#include "dvQV4200.h"', '#include "qvisa_ext.h"',
             '#define SHOW(n, v) _Generic((v), char*: show_text, double: show_real, default: show_integer)(n, v)',
             'static void show_text(const char* n, ...);',
             '#include <stdarg.h>',
             'static void show_text(const char* n, ...) { va_list a; va_start(a, n);'
             ' printf("%s\\ttext\\t%s\\n", n, va_arg(a, char*)); va_end(a); }',
             'static void show_real(const char* n, double v) { printf("%s\\treal\\t%.17g\\n", n, v); }',
             'static void show_integer(const char* n, long long v) { printf("%s\\tinteger\\t%lld\\n", n, v); }',
             'int main(void) {']
    lines += [f'    SHOW({c_string(n)}, {n});' for n in checked + visa_names]
    lines += ['    return 0;', '}']
    out = compile_and_run(tmp_path, "\n".join(lines))
    compiled = {}
    for line in out.splitlines():
        name, kind, value = line.split("\t", 2)
        compiled[name] = value if kind == "text" else float(value) if kind == "real" else int(value)
    wrong = {n: (getattr(lib, n), compiled[n]) for n in compiled if getattr(lib, n) != compiled[n]}
    assert not wrong, f"binding value, compiler's value: {wrong}; {REGENERATE}"
    assert len(compiled) == len(checked) + len(visa_names)


# The C spelling of each ctypes type the binding uses.
C_TYPES = {
    ctypes.c_int32: "int32_t", ctypes.c_uint32: "uint32_t", ctypes.c_uint16: "uint16_t",
    ctypes.c_int16: "int16_t", ctypes.c_double: "double", ctypes.c_char_p: "char*",
}


def c_type(t) -> str:
    if t in C_TYPES:
        return C_TYPES[t]
    return c_type(t._type_) + "*"  # a ctypes.POINTER


def test_every_function_of_the_header_has_the_types_the_compiler_expects(tmp_path):
    assert sorted(lib.FUNCTION_NAMES) == sorted(header_function_names()), REGENERATE
    assert len(lib.FUNCTION_NAMES) == 36
    library = lib.load()
    lines = ['#include <stdint.h>', '#include "dvQV4200.h"', 'int main(void) {']
    for name in lib.FUNCTION_NAMES:
        function = getattr(library, name)
        arguments = ", ".join(c_type(t) for t in function.argtypes)
        # Assigning the function to a pointer of the binding's types fails to compile
        # when any type differs (incompatible pointer types are errors with -Werror).
        lines.append(f"    {c_type(function.restype)} (*{name}_p)({arguments}) = {name};")
    lines += ["    return 0;", "}"]
    built = compile_c(tmp_path, "\n".join(lines), "-c", "-o", str(tmp_path / "check.o"))
    assert built.returncode == 0, f"{built.stderr}\nthe binding does not match the header; {REGENERATE}"


def test_the_library_exports_exactly_the_header_functions():
    nm = shutil.which("nm")
    if nm is None:
        pytest.skip("needs nm")
    out = subprocess.run([nm, "-D", "--defined-only", lib.library_path()], capture_output=True, text=True,
                         check=True).stdout
    exported = sorted(line.split()[-1] for line in out.splitlines() if " T " in line and "dvQV4200_" in line)
    assert exported == sorted(header_function_names())


def test_functions_load_only_when_first_used():
    code = "import qv4200.lib as l; assert l._library is None; l.VI_ERROR_TMO; assert l._library is None"
    subprocess.run([sys.executable, "-c", code], check=True, cwd=ROOT / "python")


def test_the_committed_binding_is_what_the_generator_writes():
    # The compiler checks the values; this also catches a hand edit the values survive
    # (a constant added, renamed or reordered) and a generator changed without its output.
    result = subprocess.run([sys.executable, str(ROOT / "python" / "generate_binding.py"), "--check"],
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
