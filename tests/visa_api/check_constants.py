"""Every constant qvisa's visa.h and visatype.h define with a name PyVISA also knows has
PyVISA's value: PyVISA's constants are written from the VISA standard, independently
of our header, so a wrong status, attribute or event number shows here.

    check_constants.py HEADER_DIR

Exits 77 (skipped) when PyVISA is not installed.
"""
import re
import sys

try:
    from pyvisa import constants
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

DEFINE = re.compile(r"^#define\s+(VI_\w+)\s+(.+?)\s*(?:/\*.*)?$")


def value_of(text, known):
    text = text.strip()
    text = re.sub(r"(0x[0-9A-Fa-f]+|\d+)[UL]+\b", r"\1", text)
    text = text.replace("_VI_ERROR", str(-2147483647 - 1))
    for name, value in known.items():
        text = re.sub(rf"\b{name}\b", str(value), text)
    if not re.fullmatch(r"[\s0-9A-Fa-fx()+\-|]*", text):
        return None  # a type, a macro of another kind
    return eval(text)  # the text is digits and operators only


def main():
    known = {}
    for header in ("visatype.h", "visa.h"):
        with open(f"{sys.argv[1]}/{header}") as f:
            for line in f:
                m = DEFINE.match(line)
                if m:
                    v = value_of(m.group(2), known)
                    if v is not None:
                        known[m.group(1)] = v
    checked, wrong = 0, []
    for name, ours in sorted(known.items()):
        theirs = getattr(constants, name, None)
        if theirs is None or isinstance(theirs, str):
            continue
        checked += 1
        if (int(theirs) - ours) % 2**32 != 0:
            wrong.append(f"{name}: ours {ours:#x}, PyVISA's {int(theirs) & 0xFFFFFFFF:#x}")
    for w in wrong:
        print("FAIL:", w)
    print(f"{checked} constants checked against PyVISA's, {len(wrong)} differ")
    if checked < 150:
        print("FAIL: fewer constants found than the header defines")
        return 1
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
