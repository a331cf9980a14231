"""The lock of a Scope: what talks to the instrument runs under it, one caller at a time.

A Scope holds one re-entrant lock; its channels, triggers, multimeter and files take
the same one (their `_lock` is the Scope's). A method decorated with @locked runs
whole under one hold of it, so that the exchanges it makes (a command, then the error
queue read after it) are never interleaved with another thread's.
"""
from __future__ import annotations

import functools
from typing import TYPE_CHECKING, Any, Callable, ContextManager, Protocol

if TYPE_CHECKING:
    from .scope import Scope

    # Only the type checker needs these (ParamSpec is not in Python 3.9's typing).
    from typing import Concatenate, ParamSpec, TypeVar

    P = ParamSpec("P")
    R = TypeVar("R")
    S = TypeVar("S", bound="Lockable")


class Lockable(Protocol):
    """Whatever has the lock of its Scope."""

    @property
    def _lock(self) -> ContextManager[Any]: ...


def locked(method: Callable[Concatenate[S, P], R]) -> Callable[Concatenate[S, P], R]:
    """`method` run under its object's lock, held once for the whole call."""

    @functools.wraps(method)
    def run(self: S, /, *args: P.args, **kwargs: P.kwargs) -> R:
        with self._lock:
            return method(self, *args, **kwargs)

    return run


class Part:
    """A part of a Scope (its channels, triggers, multimeter, files): it talks to the
    instrument under the Scope's lock."""

    def __init__(self, scope: Scope) -> None:
        self.scope = scope

    @property
    def _lock(self) -> ContextManager[Any]:
        return self.scope._lock
