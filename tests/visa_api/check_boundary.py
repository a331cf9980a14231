"""No C++ exception can leave libqvisa: every exported function's body runs inside the
boundary helper (atBoundary or atOperation, cause.h and boundary.h, which catch every
exception), or only calls other exported functions, or is a void function that calls
nothing at all.

    check_boundary.py PLATFORM_VISA_DIR EXPORT_LIST

Every name of EXPORT_LIST (the library's exports) must be found defined.

A body wholly inside a try that catches everything counts too. A helper of the same
file that an export hands its work to counts as the boundary when
its own body goes through it (the stubs of unsupported operations do so). The script
also checks itself: a body that calls a helper outside the boundary is caught.
"""

import pathlib
import re
import sys

BOUNDARY = ("atBoundary(", "atOperation(")
# Calls that cannot throw and need no boundary.
HARMLESS = {"va_start", "va_end", "va_copy", "static_cast", "reinterpret_cast", "const_cast"}
DEFINITION = re.compile(r"QVISA_API\s+(?:\w+\s+)+?(?P<name>(?:vi|qvisa)\w+)\s*\((?P<params>[^)]*)\)\s*\{")
CALL = re.compile(r"\b([A-Za-z_][\w:]*)\s*\(")
KEYWORDS = {"if", "for", "while", "switch", "return", "sizeof", "catch"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def body_at(text, open_brace):
    depth = 0
    for i in range(open_brace, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_brace + 1 : i]
    raise ValueError("unbalanced braces")


def helpers_of(text):
    """Functions of the file whose body goes through the boundary."""
    found = set()
    for m in re.finditer(r"\b(\w+)\s*\([^;{)]*\)\s*\{", text):
        body = body_at(text, m.end() - 1)
        if any(b in body for b in BOUNDARY):
            found.add(m.group(1))
    return found


def verdict(name, returns_void, body, exported, helpers):
    """None when the body is safe, else why not."""
    if any(b in body for b in BOUNDARY):
        return None
    stripped = body.strip()
    if stripped.startswith("try") and stripped.endswith("}") and "catch (...)" in stripped:
        return None  # the whole body in a try that catches everything
    calls = [c.split("::")[-1] for c in CALL.findall(body)]
    calls = [c for c in calls if c not in KEYWORDS and c not in HARMLESS]
    if not calls:
        return None if returns_void or "return" in body else "does nothing?"
    outside = [c for c in calls if c not in exported and c not in helpers]
    if outside:
        return "calls " + ", ".join(sorted(set(outside))) + " outside the boundary"
    return None


def check(directory):
    sources = sorted(pathlib.Path(directory).glob("*.cpp"))
    texts = {p: strip_comments(p.read_text()) for p in sources}
    exported = set()
    for text in texts.values():
        exported.update(m.group("name") for m in DEFINITION.finditer(text))
    failures = []
    for path, text in texts.items():
        helpers = helpers_of(text)
        for m in DEFINITION.finditer(text):
            body = body_at(text, m.end() - 1)
            returns_void = re.search(r"QVISA_API\s+void\b", m.group(0)) is not None
            why = verdict(m.group("name"), returns_void, body, exported, helpers)
            if why:
                failures.append(f"{path.name}: {m.group('name')} {why}")
    return exported, failures


def self_test():
    exported = {"viRead"}
    assert verdict("viX", False, "return atBoundary([&] { return 0; });", exported, set()) is None
    assert verdict("viX", False, "return viRead(vi, b, c, r);", exported, set()) is None
    assert verdict("viX", True, "if (val) *val = 0;", exported, set()) is None
    assert verdict("viX", False, "return parse(vi, name);", exported, set()) is not None
    assert verdict("viX", False, "return parse(vi, name);", exported, {"parse"}) is None
    assert verdict("viX", False, "try { return f(); } catch (...) { return 1; }", exported,
                   set()) is None
    assert verdict("viX", False, "try { return f(); } catch (int) { return 1; }", exported,
                   set()) is not None


def main():
    self_test()
    exported, failures = check(sys.argv[1])
    listed = {line.strip() for line in open(sys.argv[2])
              if line.strip() and not line.startswith("#")}
    if listed - exported:
        print("exports whose definition was not found:", ", ".join(sorted(listed - exported)))
        return 1
    for f in failures:
        print(f)
    if failures:
        return 1
    print(f"{len(exported)} exported functions, each behind the boundary")
    return 0


if __name__ == "__main__":
    sys.exit(main())
