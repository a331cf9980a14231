#!/usr/bin/env python3
"""Builds the HTML documentation into one site and checks it.

    build.py --doxyfile DOXYFILE --output DIR [--doxygen PROGRAM] [--sphinx-build PROGRAM]

DIR/html is Doxygen's site (the pages of docs/ and the C API reference of
include/dvQV4200.h), DIR/html/python the Python package's reference (Sphinx, from the
docstrings). A warning of either is an error (a reference that resolves to nothing, a
parameter documented under a name the function does not have, a docstring Sphinx cannot
read), and so is a link or picture of the site that leads to no file or no anchor.
"""
from __future__ import annotations

import argparse
import html.parser
import os
import pathlib
import subprocess
import sys
import urllib.parse

HERE = pathlib.Path(__file__).resolve().parent


class _Links(html.parser.HTMLParser):
    """The links, pictures and anchors of one HTML page."""

    def __init__(self) -> None:
        super().__init__()
        self.targets: list[str] = []
        self.anchors: set[str] = set()

    def handle_starttag(self, tag: str, attrs: list[tuple[str, str | None]]) -> None:
        for name, value in attrs:
            if value is None:
                continue
            if name in ("id", "name"):
                self.anchors.add(value)
            elif (tag, name) in (("a", "href"), ("img", "src"), ("link", "href"), ("script", "src")):
                self.targets.append(value)


def broken_links(site: pathlib.Path) -> list[str]:
    """Every link of the site's pages that leads to no file, or to no anchor of it."""
    pages: dict[pathlib.Path, _Links] = {}
    for page in site.rglob("*.html"):
        parser = _Links()
        parser.feed(page.read_text(encoding="utf-8", errors="replace"))
        pages[page.resolve()] = parser
    broken = []
    for page, parser in sorted(pages.items()):
        for target in parser.targets:
            url = urllib.parse.urlsplit(target)
            if url.scheme or url.netloc or target.startswith(("#", "javascript:")):
                if url.scheme == "file":
                    broken.append(f"{page.relative_to(site)}: {target} (a file of the machine that built it)")
                continue
            path = (page.parent / urllib.parse.unquote(url.path)).resolve()
            if not path.exists():
                broken.append(f"{page.relative_to(site)}: {target}")
            elif url.fragment and path in pages and url.fragment not in pages[path].anchors:
                broken.append(f"{page.relative_to(site)}: {target} (no such anchor)")
    return broken


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--doxyfile", required=True, help="the Doxyfile configured by CMake")
    parser.add_argument("--output", required=True, help="the directory that gets html/")
    parser.add_argument("--doxygen", default="doxygen")
    parser.add_argument("--sphinx-build", default="sphinx-build")
    parser.add_argument("--version", default="")
    args = parser.parse_args()

    output = pathlib.Path(args.output).resolve()
    site = output / "html"
    output.mkdir(parents=True, exist_ok=True)
    # The configured Doxyfile, with this run's output directory last (the last wins).
    config = pathlib.Path(args.doxyfile).read_text() + f'\nOUTPUT_DIRECTORY = "{output}"\n'
    doxygen = subprocess.run([args.doxygen, "-"], input=config, text=True, cwd=output)
    if doxygen.returncode != 0:
        print("build.py: doxygen reported warnings (above); they are errors here", file=sys.stderr)
        return 1
    env = {**os.environ, "QV4200_VERSION": args.version}
    sphinx = subprocess.run([args.sphinx_build, "-q", "-W", "--keep-going", "-b", "html",
                             "-d", str(output / "python-doctrees"), str(HERE / "python"), str(site / "python")],
                            env=env)
    if sphinx.returncode != 0:
        print("build.py: sphinx reported warnings (above); they are errors here", file=sys.stderr)
        return 1
    broken = broken_links(site)
    for link in broken:
        print(f"build.py: broken link in {link}", file=sys.stderr)
    if broken:
        return 1
    print(f"build.py: the documentation is in {site}/index.html")
    return 0


if __name__ == "__main__":
    sys.exit(main())
