"""The documentation: the Markdown pages' links, the header filter Doxygen reads the
public header through, and the HTML site of the docs target, built into a directory of
this test's own."""
from __future__ import annotations

import collections
import html
import importlib.util
import os
import pathlib
import re
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(os.environ.get("DOCS_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
DOCS = SOURCE / "docs"
PAGES = [SOURCE / "README.md", *sorted(DOCS.glob("*.md"))]
HEADER = SOURCE / "include" / "dvQV4200.h"
DOXYFILE = os.environ.get("DOCS_DOXYFILE")
DOXYGEN = os.environ.get("DOCS_DOXYGEN", "doxygen")
SPHINX_BUILD = os.environ.get("DOCS_SPHINX_BUILD", "sphinx-build")
needs_tools = pytest.mark.skipif(not DOXYFILE, reason="no docs target here: doxygen or sphinx-build is missing")


def module(name: str):
    found = importlib.util.spec_from_file_location(name, DOCS / f"{name}.py")
    loaded = importlib.util.module_from_spec(found)
    found.loader.exec_module(loaded)
    return loaded


doxygen_filter = module("doxygen_filter")
docs_build = module("build")

# ---- the Markdown pages -------------------------------------------------------------

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
IMAGE = re.compile(r"!\[[^\]]*\]\(([^)\s]+)\)")


def prose(text: str) -> str:
    """A page without its fenced blocks and code spans, where brackets are not links."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def slug(heading: str) -> str:
    """The anchor a Markdown viewer gives a heading (GitHub's rule)."""
    heading = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return heading.replace(" ", "-")


def anchors(page: pathlib.Path) -> set[str]:
    return {slug(h) for h in re.findall(r"^#+ (.*)$", prose(page.read_text()), re.M)}


def broken_links(page: pathlib.Path) -> list[str]:
    """The relative links and pictures of a page that lead to no file or no heading."""
    broken = []
    for target in LINK.findall(prose(page.read_text())):
        if re.match(r"^[a-z]+:", target):
            continue  # another site's
        path, _, anchor = target.partition("#")
        file = (page.parent / path).resolve() if path else page
        if not file.exists():
            broken.append(f"{page.name}: {target}")
        elif anchor and file.suffix == ".md" and anchor not in anchors(file):
            broken.append(f"{page.name}: {target} (no such heading)")
    return broken


def test_every_relative_link_of_the_pages_leads_to_a_file():
    assert len(PAGES) > 10
    assert [link for page in PAGES for link in broken_links(page)] == []


@pytest.mark.parametrize("text, broken", [
    ("[tool](tool.md) and ![p](pic.png)", []),
    ("[gone](gone.md)", ["page.md: gone.md"]),
    ("![gone](gone.png)", ["page.md: gone.png"]),
    ("[part](tool.md#the-options) [no part](tool.md#nothing)", ["page.md: tool.md#nothing (no such heading)"]),
    ("[here](#a-heading) [not here](#nowhere)\n\n## A heading\n", ["page.md: #nowhere (no such heading)"]),
    ("`[not a link](gone.md)`\n```sh\n[x](gone.md)\n```\n[site](https://example.org/x)", []),
])
def test_the_link_check_finds_what_leads_nowhere(tmp_path, text, broken):
    (tmp_path / "tool.md").write_text("# The tool\n\n## The options\n")
    (tmp_path / "pic.png").write_bytes(b"")
    (tmp_path / "page.md").write_text(text)
    assert broken_links(tmp_path / "page.md") == broken


def test_every_page_is_reached_from_the_docs_home_and_the_home_from_the_readme():
    home = DOCS / "index.md"
    linked = {(DOCS / t.partition("#")[0]).resolve() for t in LINK.findall(prose(home.read_text()))}
    assert {p.resolve() for p in PAGES[1:] if p != home} <= linked
    assert "docs/index.md" in LINK.findall(prose(PAGES[0].read_text()))


def test_the_pictures_are_shown_on_the_pages():
    shown = {(page.parent / t).resolve() for page in PAGES for t in IMAGE.findall(prose(page.read_text()))}
    pictures = {p.resolve() for p in DOCS.glob("*.png")}
    assert pictures and pictures <= shown


def test_the_readme_keeps_to_what_the_project_is_and_where_to_go():
    readme = PAGES[0].read_text()
    headings = re.findall(r"^## (.*)$", readme, re.M)
    assert headings[:2] == ["What it is", "Where to go next"]
    assert headings[2].startswith("Dependencies")
    # Every package scripts/deps installs is in the README's list with why it is there.
    deps = (SOURCE / "scripts" / "deps").read_text()
    block = re.search(r"^packages=\((.*?)^\)", deps, re.S | re.M).group(1)
    installed = set(re.findall(r"[a-z0-9][a-z0-9.+-]+", "\n".join(line.split("#")[0] for line in block.splitlines())))
    assert len(installed) > 40
    listed = set(re.findall(r"[a-z0-9][a-z0-9.+-]+", "\n".join(
        row.split("|")[1] for row in readme.split("\n## Dependencies", 1)[1].splitlines() if row.startswith("| "))))
    assert installed - listed == set()


# ---- the header, as Doxygen reads it ------------------------------------------------

SMALL_HEADER = r'''/*
 * small.h - a header.
 */
#ifndef SMALL_H
/* ==== Values ==== */
/* (section: values) */

/* A note on the section's values. */

/* The answer. */
#define ANSWER 42
/* The rooms, each for its text. */
#define ROOM_A 17 /* a room for "<ch>\r" */
#define ROOM_B 18 /* b & <c> */
enum {
    SLOPE_FALLING = 0, /* "NEG" */
    SLOPE_RISING = 1   /* "POS" */
};

/**
 * Sends "X<n>\r" to <ch>, or "A \"<b>\"" (\"C\" or \"\").
 * @param x The value.
 */
int f(int x);
/*
 * Reads <n> values.
 */
int g(int n);
/* (end section: values) */
#endif /* SMALL_H */
'''


def test_the_filter_gives_doxygen_every_comment_in_its_place():
    out = doxygen_filter.filter_header(SMALL_HEADER)
    assert out.startswith("/** @file\n * small.h - a header.\n */\n")
    # The title is a group, with the note that documents nothing on its own as its
    # description, and the one above a run of values that carry their own comments.
    assert "/** @name Values\n * A note on the section's values.\n *\n * The rooms, each for its text.\n" in out
    assert "/** @{ */" in out and out.rstrip().endswith("/** @} */")
    assert "/**\n * The answer.\n */\n#define ANSWER 42" in out
    assert '#define ROOM_A 17 /**< a room for "<ch>\\r" */' in out  # quoted: as it stands
    assert "#define ROOM_B 18 /**< b \\& \\<c\\> */" in out        # outside quotes: escaped
    assert 'SLOPE_FALLING = 0, /**< "NEG" */' in out and 'SLOPE_RISING = 1   /**< "POS" */' in out
    assert '* Sends "X<n>\\r" to \\<ch\\>, or "A \\"<b>\\"" (\\"C\\" or \\"\\").' in out
    assert "/**\n * Reads \\<n\\> values.\n */\nint g(int n);" in out
    assert "section:" not in out and "#endif /* SMALL_H */" in out


def without_comments(c_text: str, tmp_path: pathlib.Path) -> str:
    source = tmp_path / "header.h"
    source.write_text(c_text)
    done = subprocess.run(["gcc", "-fpreprocessed", "-dD", "-E", "-P", "-x", "c", str(source)],
                          capture_output=True, text=True, check=True)
    return " ".join(done.stdout.split())


def test_the_filter_changes_no_code_of_the_header(tmp_path):
    original = HEADER.read_text()
    assert without_comments(doxygen_filter.filter_header(original), tmp_path) == without_comments(original, tmp_path)


def test_the_filter_keeps_every_word_of_the_header():
    original = HEADER.read_text()
    words = collections.Counter(re.findall(r"\w+", original))
    kept = collections.Counter(re.findall(r"\w+", doxygen_filter.filter_header(original)))
    markers = collections.Counter(re.findall(r"\w+", "\n".join(re.findall(r"/\* \((?:end )?section: \w+\) \*/", original))))
    assert words - kept == markers


def test_a_page_gets_the_site_links_and_code_spans_doxygen_reads_as_written():
    page = ("[ref](../include/dvQV4200.h) `ASRL/dev/x::INSTR` `a_b` and\n```sh\nq ::X\n```\n"
            "| `a \\| b` | `c` |\n`d \\| e`\n")
    assert doxygen_filter.filter_page(page) == (
        "[ref](dvQV4200_8h.html) <tt>ASRL/dev/x\\::INSTR</tt> `a_b` and\n```sh\nq ::X\n```\n"
        "| <tt>a \\| b</tt> | `c` |\n`d \\| e`\n")


# ---- the site -----------------------------------------------------------------------


def build(output: pathlib.Path, doxyfile: str | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run([sys.executable, str(DOCS / "build.py"), "--doxyfile", doxyfile or DOXYFILE,
                           "--doxygen", DOXYGEN, "--sphinx-build", SPHINX_BUILD, "--output", str(output)],
                          capture_output=True, text=True, timeout=240)


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    output = tmp_path_factory.mktemp("docs")
    done = build(output)
    assert done.returncode == 0, done.stdout + done.stderr
    return output / "html"


def text_of(fragment: str) -> str:
    return " ".join(html.unescape(re.sub(r"<[^>]+>", " ", fragment)).split())


def header_functions() -> dict[str, str]:
    """Each function of the header with the first words of its comment."""
    filtered = doxygen_filter.filter_header(HEADER.read_text())
    found = re.findall(r"/\*\*\n((?: \*.*\n)+?) \*/\n\w+ ViStatus _VI_FUNC (dvQV4200_\w+)\(", filtered)
    return {name: " ".join(re.sub(r"^ \* ?", "", doc, flags=re.M).split()[:6]) for doc, name in found}


@needs_tools
def test_the_site_documents_every_function_of_the_header(site):
    functions = header_functions()
    assert len(functions) == len(re.findall(r"_VI_FUNC dvQV4200_\w+\(", HEADER.read_text())) == 36
    page = (site / "dvQV4200_8h.html").read_text()
    documented = {}
    for item in page.split('<h2 class="memtitle">')[1:]:
        name = re.search(r"</span>(\w+)\(\)", item)
        if name:
            documented[name.group(1)] = text_of(item.split('<div class="memdoc">', 1)[1])
    for name, first_words in functions.items():
        assert html.unescape(first_words) in documented.get(name, ""), name


@needs_tools
def test_the_site_has_every_page_its_pictures_and_the_python_reference(site):
    titles = {text_of(m) for p in site.glob("*.html")
              for m in re.findall(r"<title>(.*?)</title>", p.read_text(), re.S)}
    for page in PAGES[1:]:
        heading = re.search(r"^# (.*)$", page.read_text(), re.M).group(1)
        assert any(text_of(heading.replace("`", "")) in t for t in titles), page.name
    assert (site / "panel.png").stat().st_size > 0 and (site / "tango-taurus.png").stat().st_size > 0
    python = (site / "python" / "index.html").read_text()
    for name in ["qv4200.open", "qv4200.Scope.read_waveform", "qv4200.Simulator", "qv4200.lib.load"]:
        assert f'id="{name}"' in python
    assert docs_build.broken_links(site) == []


@needs_tools
@pytest.mark.parametrize("page, complaint", [
    ("# Home\n\nSee [the tool](nowhere.html).\n", "broken link"),
    ("# Home\n\nSee [the tool](nowhere.md).\n", "doxygen reported warnings"),
    ("# Home\n\nSee \\ref no_such_thing.\n", "doxygen reported warnings"),
])
def test_a_page_that_leads_nowhere_fails_the_build(tmp_path, page, complaint):
    (tmp_path / "index.md").write_text(page)
    doxyfile = tmp_path / "Doxyfile"
    doxyfile.write_text(pathlib.Path(DOXYFILE).read_text() +
                        f'\nINPUT = "{tmp_path}/index.md"\nUSE_MDFILE_AS_MAINPAGE = "{tmp_path}/index.md"\n')
    done = build(tmp_path / "out", str(doxyfile))
    assert done.returncode == 1 and complaint in done.stderr, done.stderr


def test_the_site_check_finds_a_missing_file_and_anchor(tmp_path):
    (tmp_path / "a.html").write_text('<a href="b.html#here">b</a> <a href="b.html#gone">x</a>'
                                     '<img src="pic.png"> <a href="https://example.org/">o</a>')
    (tmp_path / "b.html").write_text('<h1 id="here">B</h1>')
    assert docs_build.broken_links(tmp_path) == ["a.html: b.html#gone (no such anchor)", "a.html: pic.png"]
