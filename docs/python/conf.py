"""Sphinx: the Python package's reference from its docstrings (docs/CMakeLists.txt runs
it as part of the docs target). Importing the package needs no instrument and no
library: the driver is loaded on first use of a function."""
import os
import re
import sys

sys.path.insert(0, os.environ.get("QV4200_PYTHON_SOURCE",
                                  os.path.join(os.path.dirname(__file__), "..", "..", "python")))

project = "qv4200"
author = "dvQV4200 developers"
release = os.environ.get("QV4200_VERSION", "")
extensions = ["sphinx.ext.autodoc"]
autodoc_member_order = "bysource"
autodoc_typehints = "signature"
smartquotes = False  # "--timeout" stays two hyphens
autodoc_default_options = {"members": True, "undoc-members": False, "show-inheritance": True}
html_theme = "alabaster"
html_static_path: list[str] = []
templates_path: list[str] = []
exclude_patterns: list[str] = []
nitpicky = False


# The package's docstrings are plain text, written for help() and pydoc: indented lines
# are examples or tables, "- " starts an item, and *, _ and backticks are plain
# characters. Each docstring is handed to Sphinx as that, not read as reStructuredText.
_MARKUP = re.compile(r"([\\*`|_])")


def _plain_text(app, what, name, obj, options, lines):
    out, literal, in_item = [], False, False
    for line in lines:
        indented = line.startswith(" ")
        if not line.strip():
            out.append(line)
            continue
        if literal and indented:
            out.append(line)
            continue
        if literal:
            out.append("")
            literal = False
        if indented and not in_item:
            out += ["", "::", "", line]
            literal = True
            continue
        in_item = line.startswith("- ") or (in_item and indented)
        out.append(_MARKUP.sub(r"\\\1", line))
    lines[:] = out


def setup(app):
    app.connect("autodoc-process-docstring", _plain_text)
