"""Failures as exceptions, completion codes as warnings.

Every driver function returns a status: negative is a failure (qv4200.Error), zero is
success, positive is a success with a completion code (a CompletionWarning).
"""
from __future__ import annotations

import ctypes
import warnings
from typing import Mapping

from . import _header as h
from . import lib


class Error(Exception):
    """A call that failed. `status` is the driver's or VISA's status code (negative),
    `message` says what was being done, the driver's text for the status and, with
    qvisa, what the operating system or the link said."""

    def __init__(self, status: int, message: str,
                 instrument_errors: list[tuple[int, str]] | None = None) -> None:
        super().__init__(message)
        self.status = status
        self.message = message
        # What the instrument's error queue held when the failure was found, oldest
        # first: (code, text) pairs such as (-113, "Undefined header").
        self.instrument_errors: list[tuple[int, str]] = list(instrument_errors or [])

    @property
    def name(self) -> str:
        """The status's name in the header, e.g. "VI_ERROR_TMO"."""
        return status_name(self.status)


class ParameterError(Error, ValueError):
    """An argument refused before anything was sent: `status` is the driver's status
    for that parameter (VI_ERROR_PARAMETER2, ...), whether the package or the driver
    found it."""


class NoTriggerError(Error):
    """An acquisition that did not happen: the instrument had no trigger event before
    the deadline, so it still shows an older acquisition, which is not returned. The
    message says which trigger never came and what the instrument still shows."""


class ClippedWarning(UserWarning):
    """A trace that reaches its record's full scale: the signal was cut off there
    (metadata["clipped"] says so too)."""


class CompletionWarning(UserWarning):
    """A call that succeeded with a positive completion code, e.g. VI_SUCCESS_MAX_CNT."""

    def __init__(self, status: int, message: str) -> None:
        super().__init__(message)
        self.status = status


PARAMETER_STATUSES = frozenset(
    [getattr(h, f"VI_ERROR_PARAMETER{n}") for n in range(1, 9)]
    + [h.VI_ERROR_INSTR_PARAMETER9]
    + [getattr(h, name) for name in dir(h) if name.startswith("DVQV4200_ERROR_PARAMETER")]
)

_NAMES: dict[int, str] = {}


def status_name(status: int) -> str:
    """The name of a status code, or its hexadecimal value when it has none."""
    if not _NAMES:
        for name, value in vars(h).items():
            if isinstance(value, int) and name.startswith(("VI_SUCCESS", "VI_WARN_", "VI_ERROR_", "DVQV4200_ERROR_")):
                _NAMES.setdefault(value, name)
    return _NAMES.get(status, _hexadecimal(status))


def _hexadecimal(status: int) -> str:
    return f"0x{status & 0xFFFFFFFF:08X}"


def status_code(status: int) -> str:
    """A status as messages give it: its name and its value, "VI_ERROR_TMO, 0xBFFF0015"."""
    return f"{status_name(status)}, {_hexadecimal(status)}"


def describe(vi: int, status: int) -> str:
    """The driver's text for a status (dvQV4200_errorMessage)."""
    text = ctypes.create_string_buffer(h.DVQV4200_ERROR_MESSAGE_SIZE)
    lib.dvQV4200_errorMessage(vi, status, text)
    return text.value.decode("latin-1")


def failure(status: int, vi: int, what: str, parameters: Mapping[int, str] | None = None) -> Error:
    """The exception for a failed call: `what` was being done; `parameters` names the
    arguments behind the driver's parameter statuses of that call."""
    cause = lib.last_cause()  # first: describing the status must not replace it
    own_cause = cause is not None and cause[0] == status and bool(cause[1])
    text = describe(vi, status)
    if own_cause and status == h.VI_ERROR_RSRC_NFOUND:
        # VISA's text for the status guesses at a resource that is not there; the
        # cause (a refused connection, a missing device) says what happened.
        text = f"{status_name(status)}: the resource could not be reached"
    # The driver's text may start with the name already; the value is added then alone.
    if not text.startswith(status_name(status)):
        text = f"{text} ({status_code(status)})"
    else:
        text = f"{text} ({_hexadecimal(status)})"
    if parameters and status in parameters:
        text = f"{parameters[status]} refused: {text}"
    message = f"{what}: {text}"
    if own_cause:
        assert cause is not None
        message += f": {cause[1]}"
    kind = ParameterError if status in PARAMETER_STATUSES else Error
    return kind(status, message)


def check(status: int, vi: int, what: str, parameters: Mapping[int, str] | None = None) -> int:
    """Raises the Error of a failed call; warns of a completion code; returns `status`."""
    if status < 0:
        raise failure(status, vi, what, parameters)
    if status > 0:
        warnings.warn(CompletionWarning(status, f"{what}: {describe(vi, status)}"), stacklevel=3)
    return status


def instrument_text(errors: list[tuple[int, str]]) -> str:
    """The instrument's error entries as its queue gives them: -113,"Undefined header"."""
    return "; ".join(f'{code},"{text}"' for code, text in errors)


def refuse(status: int, what: str, reason: str) -> ParameterError:
    """The exception for an argument the package refuses before calling the driver,
    with the status the driver gives for that parameter."""
    return ParameterError(status, f"{what}: {reason} ({status_code(status)})")
