"""The driver's C interface as it is: the 36 functions of include/dvQV4200.h with their
exact argument and result types, the status codes and the named constants.

    from qv4200 import lib
    vi = lib.ViSession()
    status = lib.dvQV4200_init(b"TCPIP::127.0.0.1:40123::INSTR", lib.VI_TRUE, ctypes.byref(vi))

The library is loaded on first use of a function (not on import), from
$QV4200_LIBRARY, then beside the prefix the package was installed into, then from the
system's linker path. The Pythonic layer (qv4200.open) is built on this module.
"""
from __future__ import annotations

import ctypes
import threading
from typing import Any

from . import _locate
from ._header import *  # noqa: F401,F403  (the header's constants)
from ._header import FUNCTIONS

# The VISA types of visatype.h.
ViStatus = ctypes.c_int32
ViSession = ctypes.c_uint32
ViBoolean = ctypes.c_uint16
ViInt16 = ctypes.c_int16
ViInt32 = ctypes.c_int32
ViUInt32 = ctypes.c_uint32
ViReal64 = ctypes.c_double
ViAttr = ctypes.c_uint32
ViAttrState = ctypes.c_uint64

# The header's spelling of each parameter type, as ctypes. Texts (ViRsrc, ViChar[])
# are char*: they take bytes or a ctypes.create_string_buffer.
TYPES: dict[str, Any] = {
    "ViStatus": ViStatus,
    "ViSession": ViSession,
    "ViBoolean": ViBoolean,
    "ViInt16": ViInt16,
    "ViInt32": ViInt32,
    "ViReal64": ViReal64,
    "ViRsrc": ctypes.c_char_p,
    "ViChar[]": ctypes.c_char_p,
    "ViPSession": ctypes.POINTER(ViSession),
    "ViPInt16": ctypes.POINTER(ViInt16),
    "ViPInt32": ctypes.POINTER(ViInt32),
    "ViInt32*": ctypes.POINTER(ViInt32),
    "ViUInt32*": ctypes.POINTER(ViUInt32),
    "ViReal64*": ctypes.POINTER(ViReal64),
    "ViReal64[]": ctypes.POINTER(ViReal64),
}

FUNCTION_NAMES = tuple(name for _, name, _ in FUNCTIONS)

_lock = threading.Lock()
_library: ctypes.CDLL | None = None
_library_path: str | None = None
_last_cause: Any = None
_set_attribute: Any = None
_get_attribute: Any = None

# VISA attributes and values the package sets around a block read (visa.h).
VI_ATTR_ASRL_END_IN = 0x3FFF00B3
VI_ATTR_INTF_TYPE = 0x3FFF0171
VI_INTF_ASRL = 4
VI_ASRL_END_NONE = 0
VI_ASRL_END_TERMCHAR = 2


def load() -> ctypes.CDLL:
    """Loads the driver library (once) and gives every function its prototype."""
    global _library, _library_path, _last_cause, _set_attribute, _get_attribute
    # Once loaded, no lock: a Scope with a timeout comes here after every call, and
    # _library is set last, when every prototype is in place.
    if _library is not None:
        return _library
    with _lock:
        if _library is not None:
            return _library
        tried = []
        library = None
        for where, what in _locate.library_candidates():
            try:
                library = ctypes.CDLL(what)
            except OSError as error:
                tried.append((where, what, str(error).split(": ")[-1]))
                continue
            _library_path = what
            break
        if library is None:
            raise _locate.library_error(tried)
        for result, name, parameters in FUNCTIONS:
            function = getattr(library, name)
            function.restype = TYPES[result]
            function.argtypes = [TYPES[ptype] for ptype, _ in parameters]
        # qvisa keeps the operating system's cause of a failure; another VISA has no
        # such function, and then messages carry the driver's text alone.
        cause = getattr(library, "qvisaLastCause", None)
        if cause is not None:
            cause.restype = ViStatus
            cause.argtypes = [ctypes.c_char_p, ViUInt32]
        _last_cause = cause
        set_attribute = getattr(library, "viSetAttribute", None)
        if set_attribute is not None:
            set_attribute.restype = ViStatus
            set_attribute.argtypes = [ViSession, ViAttr, ViAttrState]
        _set_attribute = set_attribute
        get_attribute = getattr(library, "viGetAttribute", None)
        if get_attribute is not None:
            get_attribute.restype = ViStatus
            get_attribute.argtypes = [ViSession, ViAttr, ctypes.c_void_p]
        _get_attribute = get_attribute
        _library = library
        return library


def library_path() -> str:
    """What the library was loaded from (loading it when it is not yet loaded)."""
    load()
    assert _library_path is not None
    return _library_path


def last_cause() -> tuple[int, str] | None:
    """qvisa's cause of the last failure on this thread, as (status, text); None when
    the VISA in use does not keep causes."""
    load()
    if _last_cause is None:
        return None
    buffer = ctypes.create_string_buffer(QVISA_CAUSE_BUFLEN)  # noqa: F405
    status = _last_cause(buffer, QVISA_CAUSE_BUFLEN)  # noqa: F405
    return status, buffer.value.decode("latin-1")


def set_attribute(vi: int, attribute: int, value: int) -> int:
    """viSetAttribute of the VISA the driver uses."""
    load()
    if _set_attribute is None:
        return VI_ERROR_NSUP_OPER  # noqa: F405
    return int(_set_attribute(vi, attribute, value))


def get_attribute(vi: int, attribute: int) -> tuple[int, int]:
    """viGetAttribute of the VISA the driver uses, for an integer attribute of up to 64
    bits: (status, value)."""
    load()
    if _get_attribute is None:
        return VI_ERROR_NSUP_OPER, 0  # noqa: F405
    value = ctypes.c_uint64(0)  # wide enough for every integer attribute; the rest stays 0
    status = int(_get_attribute(vi, attribute, ctypes.byref(value)))
    return status, value.value


def __getattr__(name: str) -> Any:
    if name in FUNCTION_NAMES:
        return getattr(load(), name)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    return sorted(list(globals()) + list(FUNCTION_NAMES))
