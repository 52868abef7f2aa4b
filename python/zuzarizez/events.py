# SPDX-License-Identifier: Apache-2.0
"""A reader's events, from the library's watcher: for ``for`` loops and for ``async for``."""
import asyncio
import ctypes
import dataclasses
import threading
from typing import Callable, Optional, Union

from . import _library as L
from .card import IdCard
from .errors import Family, ReaderError, read_failure

@dataclasses.dataclass(frozen=True)
class CardPlaced:
    """A card came into the field and was read (once per placement)."""

    card: IdCard


@dataclasses.dataclass(frozen=True)
class ReadFailed:
    """A card came but could not be read; it is tried again once it has left the field."""

    error: ReaderError


@dataclasses.dataclass(frozen=True)
class CardRemoved:
    """The card placed before has left the field (also just before ReaderLost)."""


@dataclasses.dataclass(frozen=True)
class ReaderLost:
    """The reader stopped answering or could not be opened; the watcher opens it again by itself."""

    error: ReaderError


@dataclasses.dataclass(frozen=True)
class ReaderBack:
    """The reader answers again after ReaderLost."""


ReaderEvent = Union[CardPlaced, ReadFailed, CardRemoved, ReaderLost, ReaderBack]


def _block(array: "ctypes.Array[ctypes.c_ubyte]", length: int) -> bytes:
    return memoryview(array)[:length].tobytes()


def _event_of(e: L.WatchEvent, fingerprint: bool) -> ReaderEvent:
    if e.kind == L.EVENT_CARD_PLACED:
        fp = _block(e.fingerprint, e.fingerprintLen) if fingerprint else None
        return CardPlaced(IdCard(_block(e.text, e.textLen), _block(e.photo, e.photoLen), fp))
    if e.kind == L.EVENT_READ_FAILED:
        return ReadFailed(read_failure(e.result, e.step, fingerprint))
    if e.kind == L.EVENT_CARD_REMOVED:
        return CardRemoved()
    if e.kind == L.EVENT_READER_LOST:
        return ReaderLost(ReaderError.of(Family(e.family), e.result, "reader lost"))
    return ReaderBack()


class CardEvents:
    """The events of :meth:`Reader.cards`: an iterator (``for event in events``) and an
    asynchronous one (``async for event in events``, the waits on a thread of the event
    loop's executor, never in the loop itself). Each event goes to one consumer.

    :meth:`close` (from any thread, at once) ends the iteration and gives the reader back;
    ``with`` and ``async with`` close them at the end of the block.
    """

    def __init__(self, watcher: int, fingerprint: bool, closed: Callable[[], None]) -> None:
        """Made by Reader.cards(); not for direct use."""
        self._watcher = watcher
        self._fingerprint = fingerprint
        self._on_closed = closed
        self._closed = False
        self._close_lock = threading.Lock()
        self._next_lock = threading.Lock()  # one waiter at a time on the event buffer
        self._event = L.WatchEvent()

    def close(self) -> None:
        """Ends the events, also a wait for one in another thread; closing again does nothing."""
        with self._close_lock:
            if self._closed:
                return
            self._closed = True
        self._on_closed()  # closes the watcher, which ends a wait inside it at once

    def _next(self) -> Optional[ReaderEvent]:
        """The next event, None once closed."""
        with self._next_lock:
            while not self._closed:
                result = L.lib().SDT_WatcherNext(self._watcher, L.WAIT_SLICE_MS, ctypes.byref(self._event))
                if result == L.SW_SUCCESS:
                    return _event_of(self._event, self._fingerprint)
                if result == L.ERR_TIMEOUT:
                    continue
                if result in (L.ERR_CANCELLED, L.ERR_HANDLE):  # closed meanwhile
                    return None
                raise ReaderError.of(Family.SDT, result, "watch reader")
            return None

    def __iter__(self) -> "CardEvents":
        return self

    def __next__(self) -> ReaderEvent:
        event = self._next()
        if event is None:
            raise StopIteration
        return event

    def __aiter__(self) -> "CardEvents":
        return self

    async def __anext__(self) -> ReaderEvent:
        loop = asyncio.get_running_loop()
        try:
            event = await loop.run_in_executor(None, self._next)
        except asyncio.CancelledError:
            # The consumer went away: the wait on the executor's thread must not take the
            # next event for nobody. Closing waits for that thread, so not in the loop.
            loop.run_in_executor(None, self.close)
            raise
        if event is None:
            raise StopAsyncIteration
        return event

    def __enter__(self) -> "CardEvents":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    async def __aenter__(self) -> "CardEvents":
        return self

    async def __aexit__(self, *exc: object) -> None:
        await asyncio.get_running_loop().run_in_executor(None, self.close)
