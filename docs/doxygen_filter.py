#!/usr/bin/env python3
"""Doxygen's input filter: gives Doxygen the public header and the pages as they are.

    doxygen_filter.py FILE      (the filtered text on standard output)

The header is written for people who read it: each function and value has a block
comment above it, some `/** ... */` and some `/* ... */`, values carry a comment on
their own line, and each section of the header opens with a title line and notes that
hold for the whole section. Doxygen takes only its own markers, so this filter, without
changing a word, turns
  - the first comment into the file's description,
  - a title line `/* ==== Title ==== */` into a member group of that title, whose
    description is every note of the section that documents no single declaration,
  - a comment right above a declaration into that declaration's documentation, and a
    comment after a value on its line into that value's,
and escapes what Doxygen would read as markup in the comments' text (`<ch>`, `\\r`, `&`).

In the Markdown pages, a link to the header or to the Python package's sources is a
link to their reference pages in the built site, and a code span that Doxygen would
misread (a resource name's "::", a table's escaped bar) is written out for it.
"""
from __future__ import annotations

import re
import sys

# Links of the pages that lead to a generated reference in the site.
SITE_LINKS = {
    "../include/dvQV4200.h": "dvQV4200_8h.html",
    "../python/qv4200/__init__.py": "python/index.html",
}

TITLE = re.compile(r"^/\* =+ (.*?) =+ \*/\s*$")
MARKER = re.compile(r"^/\* \((end )?section: \w+\) \*/\s*$")
# A value with a comment after it on its line: a #define or an enumerator.
TRAILING = re.compile(r"^(\s*(?:#define\s+\w+\s+\S.*?|[A-Z][A-Z0-9_]*(?:\s*=\s*[^,/]+)?,?)\s*)/\*(?!\*)(.*?)\*/\s*$")


def escape_lines(lines: list[str]) -> list[str]:
    """A comment's lines with nothing in them that Doxygen takes for a command or a tag.
    Doxygen prints a text in double quotes as it stands ("*IDN?\\r", "INP<ch>:COUP"),
    so only what lies outside quotes is escaped; a quote may go on to the next line, and
    a \\" outside quotes is a quote mark, not the start of a quoted text."""
    out, quoted = [], False
    for line in lines:
        escaped, i = [], 0
        while i < len(line):
            char = line[i]
            if char == "\\" and line[i + 1:i + 2] == '"':
                escaped.append('\\"')
                i += 2
                continue
            if char == '"':
                quoted = not quoted
            elif not quoted and char in "\\<>&$":
                char = "\\" + char
            escaped.append(char)
            i += 1
        out.append("".join(escaped))
    return out


def escape(text: str) -> str:
    return escape_lines([text])[0]


def starred(lines: list[str]) -> list[str]:
    return [" * " + line if line else " *" for line in escape_lines(lines)]


def comment_blocks(lines: list[str]) -> list[tuple[int, int]]:
    """The (first, last) lines of each comment that starts a line."""
    blocks, i = [], 0
    while i < len(lines):
        if lines[i].lstrip().startswith("/*"):
            j = i
            while "*/" not in lines[j]:
                j += 1
            blocks.append((i, j))
            i = j + 1
        else:
            i += 1
    return blocks


def body(lines: list[str], first: int, last: int) -> list[str]:
    """A comment's text lines, without its markers and leading stars."""
    text = "\n".join(lines[first:last + 1]).strip()
    text = re.sub(r"^/\*+", "", text)
    text = re.sub(r"\*/$", "", text)
    out = []
    for line in text.split("\n"):
        line = re.sub(r"^\s*\* ?", "", line) if line.lstrip().startswith("*") else line.strip()
        out.append(line.rstrip())
    while out and not out[0]:
        out.pop(0)
    while out and not out[-1]:
        out.pop()
    return out


def documents_a_declaration(lines: list[str], last: int) -> bool:
    """Whether the line after a comment declares the one thing the comment is about."""
    following = lines[last + 1] if last + 1 < len(lines) else ""
    if not following.strip() or following.lstrip().startswith(("/*", "#if", "#endif", "#else")):
        return False
    # A comment above a run of values that carry their own comments is about the run.
    return not (following.startswith("#define") and TRAILING.match(following))


def filter_header(text: str) -> str:
    lines = text.split("\n")
    blocks = comment_blocks(lines)
    kinds: dict[int, str] = {}
    sections: list[tuple[int, str]] = []  # (line of the title, title)
    for n, (first, last) in enumerate(blocks):
        head = lines[first]
        if n == 0:
            kinds[first] = "file"
        elif first == last and (m := TITLE.match(head.strip())):
            kinds[first] = "title"
            sections.append((first, m.group(1)))
        elif first == last and MARKER.match(head.strip()):
            kinds[first] = "marker"
        elif head.lstrip().startswith("/**"):
            kinds[first] = "doxygen"
        elif documents_a_declaration(lines, last):
            kinds[first] = "declaration"
        else:
            kinds[first] = "note"

    notes: dict[int, list[str]] = {}  # the section's title line -> its notes
    for first, last in blocks:
        if kinds[first] == "note":
            title = max((t for t, _ in sections if t < first), default=None)
            if title is not None:
                notes.setdefault(title, []).extend([*body(lines, first, last), ""])

    out: list[str] = []
    ends = {first: last for first, last in blocks}
    group_open = False
    i = 0
    while i < len(lines):
        kind = kinds.get(i)
        if kind is None:
            m = TRAILING.match(lines[i])
            if m and not lines[i].lstrip().startswith("#endif"):
                out.append(f"{m.group(1)}/**< {escape(m.group(2).strip())} */")
            else:
                if lines[i].startswith("#endif") and "DVQV4200_H" in lines[i] and group_open:
                    out.append("/** @} */")
                    group_open = False
                out.append(lines[i])
            i += 1
            continue
        last = ends[i]
        text = body(lines, i, last)
        if kind == "file":
            out.append("/** @file")
            out += starred(text)
            out.append(" */")
        elif kind == "title":
            if group_open:
                out.append("/** @} */")
            title = dict(sections)[i]
            out.append(f"/** @name {title}")
            out += starred(notes.get(i, []))
            out.append(" */")
            out.append("/** @{ */")
            group_open = True
        elif kind in ("doxygen", "declaration"):
            out.append("/**")
            out += starred(text)
            out.append(" */")
        # markers and notes (now in their section's description) are left out
        i = last + 1
    if group_open:
        out.append("/** @} */")
    return "\n".join(out)


def _typewriter(span: re.Match[str]) -> str:
    """A code span as Doxygen's <tt>, with each character it would read as markup
    escaped: Doxygen takes `A::B` inside some code spans for a link request to B."""
    code = span.group(1).replace("\\|", "\0")  # a table's escaped bar, kept for Doxygen
    for char, escaped in (("\\", "\\\\"), ("&", "&amp;"), ("<", "&lt;"), (">", "&gt;"), ("@", "\\@"),
                          ("#", "\\#"), ("%", "\\%"), ("_", "\\_"), ("*", "\\*"), ("::", "\\::")):
        code = code.replace(char, escaped)
    return "<tt>" + code.replace("\0", "\\|") + "</tt>"


def filter_page(text: str) -> str:
    for source, page in SITE_LINKS.items():
        text = text.replace(f"]({source})", f"]({page})")
    # Outside fenced blocks, the code spans that hold a "::", and in a table's rows
    # those that hold an escaped bar (which Doxygen would print with its backslash).
    parts = re.split(r"(^```.*?^```)", text, flags=re.S | re.M)
    for n in range(0, len(parts), 2):
        parts[n] = re.sub(r"`([^`\n]*::[^`\n]*)`", _typewriter, parts[n])
        parts[n] = re.sub(r"^\|.*$", lambda row: re.sub(r"`([^`\n]*\\\|[^`\n]*)`", _typewriter, row.group(0)),
                          parts[n], flags=re.M)
    return "".join(parts)


def main() -> int:
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    sys.stdout.write(filter_page(text) if path.endswith(".md") else filter_header(text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
