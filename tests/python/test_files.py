"""Files, setups and screenshots between the PC and the instrument's memory: what
arrives is byte for byte what left, and nothing is replaced unasked."""
from __future__ import annotations

import os
import random
import struct

import pytest

import qv4200
from qv4200 import _header as h


@pytest.fixture
def clean(scope):
    """A Scope on an instrument whose memory holds no file."""
    for entry in scope.files.list():
        scope.files.delete(entry.name)
    return scope


def test_a_file_goes_there_and_back_unchanged(clean, tmp_path):
    data = bytes(random.Random(7).randrange(256) for _ in range(3000)) + b"\r\n\x00#9"
    source = tmp_path / "out" / "LOGO.BIN"
    source.parent.mkdir()
    source.write_bytes(data)
    home = os.getcwd()
    clean.files.put(source)
    assert clean.files.list() == [qv4200.FileEntry("LOGO.BIN", "BIN", len(data))]
    (tmp_path / "back").mkdir()
    clean.files.get("LOGO.BIN", tmp_path / "back" / "logo.bin")
    assert (tmp_path / "back" / "logo.bin").read_bytes() == data
    assert os.getcwd() == home
    assert sorted(os.listdir(tmp_path / "back")) == ["logo.bin"]  # no work directory left behind
    clean.files.delete("LOGO.BIN")
    assert clean.files.list() == []


def test_nothing_is_replaced_unasked(clean, tmp_path):
    # (Over a serial line the driver fetches files of at least 14 bytes.)
    (tmp_path / "A.BIN").write_bytes(b"the first version of A.BIN")
    clean.files.put(tmp_path / "A.BIN")
    (tmp_path / "A.BIN").write_bytes(b"the second version of A.BIN")
    with pytest.raises(qv4200.Error) as refused:
        clean.files.put(tmp_path / "A.BIN")
    assert refused.value.status == h.DVQV4200_ERROR_FILENAME_USED
    target = tmp_path / "copy.bin"
    target.write_bytes(b"mine")
    with pytest.raises(qv4200.Error) as refused:
        clean.files.get("A.BIN", target)
    assert refused.value.status == h.DVQV4200_ERROR_FILENAME_USED
    assert target.read_bytes() == b"mine"
    clean.files.put(tmp_path / "A.BIN", overwrite=True)
    clean.files.get("A.BIN", target, overwrite=True)
    assert target.read_bytes() == b"the second version of A.BIN"


def test_a_missing_file_is_not_available(clean, tmp_path):
    with pytest.raises(qv4200.Error) as failed:
        clean.files.get("GONE.BIN", tmp_path / "gone.bin")
    assert failed.value.status == h.DVQV4200_ERROR_FILE_NOT_AVAILABLE
    assert "File not available" in failed.value.message
    assert not (tmp_path / "gone.bin").exists()


def test_a_catalog_longer_than_one_read_is_listed_whole(clean):
    names = [f"WAVE{n:04d}.TRC" for n in range(30)]  # '"WAVE0001.TRC,TRC,10034"' 30 times: over 512 bytes
    for name in names:
        clean.store_waveform(1, name)
    assert len(clean.query("MMEM:CAT?")) > 512
    listed = clean.files.list()
    assert sorted(e.name for e in listed) == names
    assert {e.type for e in listed} == {"TRC"} and all(e.size > 10000 for e in listed)


@pytest.mark.parametrize("location", ["instrument", "pc"])
def test_a_setup_comes_back(scope, tmp_path, location):
    name = "BENCH.CFG" if location == "instrument" else tmp_path / "setups" / "bench.cfg"
    if location == "pc":
        name.parent.mkdir()
    scope.channel(1).configure(range="800 mV", coupling="ac")
    scope.horizontal(scale="5 ms")
    scope.save_setup(name, location, overwrite=True)
    if location == "pc":
        assert name.read_bytes()[:2] == b"#4"
    with pytest.raises(qv4200.Error) as refused:
        scope.save_setup(name, location)
    assert refused.value.status == h.DVQV4200_ERROR_FILENAME_USED
    scope.channel(1).configure(range="40 V", coupling="dc")
    scope.horizontal(scale="1 s")
    scope.recall_setup(name, location)
    settings = scope.read_waveform(1).metadata["settings"]  # recalled settings, not the ones before
    assert settings["timebase"] == pytest.approx(5e-3)
    assert settings["channels"][1]["range"] == pytest.approx(0.8)
    assert settings["channels"][1]["coupling"] == "ac"


def test_a_screenshot_is_a_bitmap_on_the_pc_only(clean, tmp_path):
    path = tmp_path / "screen.bmp"
    clean.screenshot(path)
    picture = path.read_bytes()
    assert picture[:2] == b"BM"
    assert struct.unpack("<I", picture[2:6])[0] == len(picture) == 38518  # 16 colours
    assert struct.unpack("<iiHH", picture[18:30]) == (320, 240, 1, 4)
    assert clean.files.list() == []
    with pytest.raises(qv4200.Error) as refused:
        clean.screenshot(path)
    assert refused.value.status == h.DVQV4200_ERROR_FILENAME_USED
    clean.screenshot(path, color=False, overwrite=True)
    picture = path.read_bytes()
    assert picture[:2] == b"BM"
    assert struct.unpack("<I", picture[2:6])[0] == len(picture) == 9662  # 1 bit a pixel
    assert struct.unpack("<iiHH", picture[18:30]) == (320, 240, 1, 1)
    assert clean.files.list() == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["screen.bmp"]
