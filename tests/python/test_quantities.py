"""Quantities as users write them, by the table the qv4200 tool is tested with too, and
the instrument's rows behind them."""
from __future__ import annotations

import math
import re

import pytest

import qv4200
from conftest import ROOT
from qv4200 import _header, tables
from qv4200.quantities import parse

TABLE = ROOT / "tests" / "data" / "quantities.tsv"


def table_rows():
    rows = []
    for number, line in enumerate(TABLE.read_text(encoding="utf-8").splitlines(), start=1):
        if not line or line.startswith("#"):
            continue
        kind, text, outcome = line.split("\t")
        rows.append(pytest.param(kind, text, outcome, id=f"{number}:{kind}:{text}"))
    return rows


def expect(outcome: str):
    """(True, value) for an accepted row, (False, text of the message) for a refused one."""
    if outcome == "refused" or outcome.startswith("refused "):
        return False, outcome[len("refused"):].strip()
    return True, float(outcome)


@pytest.mark.parametrize("kind, text, outcome", table_rows())
def test_every_row_of_the_shared_table(kind, text, outcome):
    accepted, wanted = expect(outcome)
    if accepted:
        assert parse(kind, text) == pytest.approx(wanted, rel=1e-12, abs=0)
    else:
        with pytest.raises(qv4200.QuantityError) as refused:
            parse(kind, text)
        assert wanted in str(refused.value)


def test_the_table_covers_every_kind_the_package_takes():
    kinds = {param.values[0] for param in table_rows()}
    assert {"timebase", "range", "voltage", "time", "frequency", "resistance", "current"} <= kinds


def test_numbers_are_base_units_and_whole_numbers_that_could_be_rows_are_refused():
    assert parse("range", 4.0) == 4.0
    assert parse("timebase", 2e-4) == 2e-4
    assert parse("range", 40) == 40.0
    for kind, row in [("range", 4), ("timebase", 16)]:
        with pytest.raises(qv4200.QuantityError, match="row"):
            parse(kind, row)
    for value in [True, None, [4], math.nan, math.inf]:
        with pytest.raises(qv4200.QuantityError):
            parse("voltage", value)


def test_scaling_is_decimal():
    # A horizontal offset goes to the driver in the timebase row's unit.
    assert parse("time", "-2 ms", -6) == -2000.0
    assert parse("time", -0.002, -6) == -2000.0
    assert parse("time", "-250 ns", -9) == -250.0


def decode(name: str, unit: str, prefixes: dict[str, float]) -> float:
    """The value a header name spells: SENS_1V6 is 1.6 V, TIMEBASE_2US5 2.5 us."""
    match = re.fullmatch(rf"(\d+)([A-Z]*?){unit}(\d*)", name)
    assert match, name
    whole, prefix, fraction = match.groups()
    return float(f"{whole}.{fraction or 0}") * prefixes[prefix]


@pytest.mark.parametrize("rows, prefix, unit, prefixes", [
    (tables.TIMEBASES, "DVQV4200_TIMEBASE_", "S", {"N": 1e-9, "U": 1e-6, "M": 1e-3, "": 1}),
    (tables.RANGES, "DVQV4200_SENS_", "V", {"M": 1e-3, "": 1, "K": 1e3}),
    (tables.METER_VOLT_RANGES, "DVQV4200_METER_VOLT_", "V", {"M": 1e-3, "": 1}),
    (tables.METER_OHM_RANGES, "DVQV4200_METER_OHM_", "", {"": 1, "K": 1e3, "M": 1e6}),
    (tables.METER_CAPACITANCE_RANGES, "DVQV4200_METER_CAPA_", "F", {"N": 1e-9, "U": 1e-6, "M": 1e-3}),
])
def test_the_rows_are_the_ones_the_header_names(rows, prefix, unit, prefixes):
    named = {value: name[len(prefix):] for name, value in vars(_header).items()
             if name.startswith(prefix) and isinstance(value, int)}
    assert sorted(named) == [row.code for row in rows]
    for row in rows:
        assert row.value == pytest.approx(decode(named[row.code], unit, prefixes), rel=1e-12)
        assert parse({"V": "voltage", "S": "time", "": "resistance", "F": "capacitance"}[unit], row.name) == \
            pytest.approx(row.value, rel=1e-12)


SCOPE_KINDS = {"timebase", "range", "voltage", "time"}


@pytest.mark.parametrize("kind, text, outcome", [p for p in table_rows() if p.values[0] in SCOPE_KINDS])
def test_the_scope_takes_and_refuses_what_the_table_says(scope, kind, text, outcome):
    """Each row through the parameter it is for; refused ones before any traffic."""
    accepted, wanted = expect(outcome)
    channel = scope.channel(1)
    # The probe factor limits the rows: x1 up to 80 V, x10 up to 800 V, x100 beyond.
    probe = 1 if not accepted or wanted <= 80 else 10 if wanted <= 800 else 100
    calls = {
        "timebase": (lambda: scope.horizontal(scale=text), lambda s: s["timebase"]),
        "range": (lambda: channel.configure(range=text, probe=probe), lambda s: s["channels"][1]["range"]),
        # The 40 V range allows offsets up to 64 V either way.
        "voltage": (lambda: channel.configure(range="40 V", offset=text), lambda s: s["channels"][1]["offset"]),
        # At 1 s per division the offset may be -10 s to 25 s.
        "time": (lambda: scope.horizontal(scale="1 s", offset=text), lambda s: s["horizontal_offset"]),
    }
    call, setting = calls[kind]
    if accepted:
        call()
        assert setting(scope.settings()) == pytest.approx(wanted, rel=1e-9)
    else:
        before = scope.settings()
        with pytest.raises(qv4200.ParameterError) as refused:
            call()
        assert wanted in str(refused.value)
        assert refused.value.status in (_header.VI_ERROR_PARAMETER2, _header.VI_ERROR_PARAMETER3,
                                        _header.VI_ERROR_PARAMETER6, _header.VI_ERROR_PARAMETER7)
        assert scope.settings() == before
