#!/usr/bin/env python3
"""Writes qv4200/_header.py, the binding's copy of the public C header.

The package is pure Python on ctypes: it cannot read the header at run time (an
installed package has no include directory beside it), so the constants and the
function prototypes of include/dvQV4200.h, and the VISA status codes, are turned into
Python once, here, and the result is committed. A test compiles the header with the
C compiler and checks the committed file against it.

    python3 python/generate_binding.py            # rewrite qv4200/_header.py
    python3 python/generate_binding.py --check    # exit 1 when it is out of date
"""
from __future__ import annotations

import argparse
import ast
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
DRIVER_HEADER = ROOT / "include" / "dvQV4200.h"
VISA_HEADERS = [ROOT / "platform" / "qvisa" / "include" / name for name in ("visatype.h", "visa.h", "qvisa_ext.h")]
OUTPUT = HERE / "qv4200" / "_header.py"

# The VISA names the package uses besides the driver's own: the status codes (so that
# a status can be named), the attribute that holds a session's timeout, and the room
# qvisa's cause of a failure needs.
VISA_NAMES = re.compile(
    r"VI_SUCCESS\w*|VI_WARN_\w+|VI_ERROR_\w+|VI_ATTR_TMO_VALUE|VI_TRUE|VI_FALSE|VI_NULL|QVISA_CAUSE_BUFLEN"
)

VI_ERROR = -2147483647 - 1  # _VI_ERROR of visatype.h


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", " ", text)


def evaluate(expression: str, known: dict[str, int | float | str]) -> int | float | str | None:
    """The value of a constant's C expression, or None for anything but a constant."""
    text = expression.strip()
    if text.startswith('"'):
        return ast.literal_eval(text)
    text = re.sub(r"\b(0[xX][0-9A-Fa-f]+|\d+)[uUlL]+\b", r"\1", text)
    text = text.replace("_VI_ERROR", str(VI_ERROR))
    try:
        tree = ast.parse(text, mode="eval")
    except SyntaxError:
        return None
    allowed = (ast.Expression, ast.BinOp, ast.UnaryOp, ast.Constant, ast.Name, ast.Load,
               ast.Add, ast.Sub, ast.USub, ast.UAdd, ast.BitOr)
    if not all(isinstance(node, allowed) for node in ast.walk(tree)):
        return None
    names = {node.id for node in ast.walk(tree) if isinstance(node, ast.Name)}
    if not names <= known.keys():
        return None
    value = eval(compile(tree, "<header>", "eval"), {"__builtins__": {}}, dict(known))
    return value if isinstance(value, (int, float)) else None


def defines(text: str, wanted: re.Pattern[str], known: dict[str, int | float | str]) -> dict[str, int | float | str]:
    found: dict[str, int | float | str] = {}
    for name, expression in re.findall(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+([^\n]+)$", text, flags=re.M):
        if not wanted.fullmatch(name):
            continue
        value = evaluate(expression, {**known, **found})
        if value is not None:
            found[name] = value
    return found


def enumerators(text: str) -> dict[str, int]:
    found: dict[str, int] = {}
    for body in re.findall(r"\benum\s*\w*\s*\{([^}]*)\}", text):
        following = 0
        for item in body.split(","):
            item = item.strip()
            if not item:
                continue
            name, _, expression = item.partition("=")
            name = name.strip()
            if expression:
                value = evaluate(expression, {**found})
                if not isinstance(value, int):
                    raise SystemExit(f"enumerator {name}: cannot evaluate {expression.strip()!r}")
                following = value
            found[name] = following
            following += 1
    return found


def prototypes(text: str) -> list[tuple[str, str, list[tuple[str, str]]]]:
    """(name, result type, [(parameter type, parameter name)]) of each exported function."""
    functions = []
    pattern = r"DVQV4200_API\s+(\w+)\s+_VI_FUNC\s+(\w+)\s*\(([^)]*)\)\s*;"
    for result, name, parameters in re.findall(pattern, text):
        params = []
        for parameter in parameters.split(","):
            declaration = " ".join(parameter.split())
            match = re.fullmatch(r"(\w+)\s*(\*?)\s*(\w+)\s*(\[\])?", declaration)
            if not match:
                raise SystemExit(f"{name}: cannot read the parameter {declaration!r}")
            base, pointer, pname, array = match.groups()
            params.append((base + pointer + (array or ""), pname))
        functions.append((result, name, params))
    return functions


def render() -> str:
    driver = strip_comments(DRIVER_HEADER.read_text())
    visa_known: dict[str, int | float | str] = {}
    for header in VISA_HEADERS:
        visa_known.update(defines(strip_comments(header.read_text()), VISA_NAMES, visa_known))
    constants = defines(driver, re.compile(r"(DVQV4200|VI)_\w+"), visa_known)
    constants.update(enumerators(driver))
    functions = prototypes(driver)

    out = [
        '"""The public header include/dvQV4200.h as Python: its constants, the VISA status',
        "codes and the prototypes of the exported functions.",
        "",
        "Generated by python/generate_binding.py; do not edit. A test checks it against the",
        'header with the C compiler."""',
        "",
        "# fmt: off",
        "# Constants of include/dvQV4200.h, in the header's order.",
    ]
    out += [f"{name} = {value!r}" for name, value in constants.items()]
    out += ["", "# VISA status codes and the attributes the package sets."]
    out += [f"{name} = {value!r}" for name, value in visa_known.items() if name not in constants]
    out += [
        "",
        "# Names of the header's constants, for the test that compares them with the header.",
        "DRIVER_CONSTANTS = (",
        *[f"    {name!r}," for name in constants],
        ")",
        "",
        "# Each exported function: (result type, name, ((parameter type, parameter name), ...)),",
        "# the types spelled as in the header.",
        "FUNCTIONS = (",
    ]
    for result, name, params in functions:
        out.append(f"    ({result!r}, {name!r}, (")
        out += [f"        ({ptype!r}, {pname!r})," for ptype, pname in params]
        out.append("    )),")
    out += [")", ""]
    return "\n".join(out)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="only check that the file is current")
    args = parser.parse_args()
    text = render()
    if args.check:
        if not OUTPUT.exists() or OUTPUT.read_text() != text:
            print(f"{OUTPUT} is out of date: run python3 python/{pathlib.Path(__file__).name}", file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
