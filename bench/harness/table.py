"""One row of the table and the table as Markdown."""
from __future__ import annotations

import dataclasses


@dataclasses.dataclass
class Row:
    name: str
    what: str
    figure: str        # the ratio (or count, size) the goal is about
    goal: str
    met: bool          # every row is graded against its goal
    absolute: str = ""  # times and sizes behind the figure, for information

    def __post_init__(self) -> None:
        if not isinstance(self.met, bool) or not self.goal:
            raise TypeError(f"row {self.name!r} has no goal to be graded against")

    @property
    def verdict(self) -> str:
        return "met" if self.met else "**not met**"


def failed(name: str, what: str, goal: str, why: str) -> Row:
    """A row that could not be measured stays in the table, not met, with the reason."""
    return Row(name, what, "not measured", goal, False, why)


def markdown(rows: list[Row], heading: str) -> str:
    lines = [heading, "", "| row | what | figure | goal | met | absolute (information) |",
             "|---|---|---|---|---|---|"]
    for r in rows:
        cells = [r.name, r.what, r.figure, r.goal, r.verdict, r.absolute]
        lines.append("| " + " | ".join(c.replace("|", "\\|") for c in cells) + " |")
    return "\n".join(lines) + "\n"


def ratio(value: float) -> str:
    return f"{value:.3f}x"


def us(seconds: float) -> str:
    return f"{seconds * 1e6:.0f} us"


def ms(seconds: float) -> str:
    return f"{seconds * 1e3:.1f} ms"
