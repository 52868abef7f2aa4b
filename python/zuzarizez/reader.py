# SPDX-License-Identifier: Apache-2.0
"""Card readers on a serial port or on USB."""
import ctypes
import dataclasses
import errno
import math
import os
import threading
import time
import weakref
from typing import Any, List, Optional, Tuple

from . import _library as L
from .card import IdCard
from .errors import Family, ReaderError, ResultClass, read_failure
from .events import CardEvents

_POLL_MS = 100  # between searches while waiting for a card


@dataclasses.dataclass(frozen=True)
class UsbDevice:
    """A USB reader found by :func:`list_usb`."""

    vid: int
    pid: int
    serial: str  #: "" when the device's serial string could not be read
    bus: int
    address: int

    def _record(self) -> L.UsbRecord:
        return L.UsbRecord(self.vid, self.pid, self.serial.encode("ascii"), self.bus, self.address, 0)


def list_usb() -> List[UsbDevice]:
    """The USB readers attached (the library also prints its enumeration count on stdout)."""
    records = (L.UsbRecord * L.USB_LIST_CAPACITY)()
    count: int = L.lib().SDT_EnumDevice(records, L.USB_LIST_CAPACITY)
    return [
        UsbDevice(r.vid, r.pid, r.serialNumber.decode("ascii", "replace"), r.bus_number, r.device_address)
        for r in records[:count]
    ]


@dataclasses.dataclass(frozen=True)
class _Serial:
    """How to open the reader again: by its port (so that a /dev/serial/by-id link is followed)."""

    port: str
    baud: int

    def open(self) -> Optional[int]:
        handle: Optional[int] = L.lib().SDT_OpenDevice2(None, os.fsencode(self.port), self.baud)
        return handle

    def watch(self, poll_ms: int, flags: int) -> Optional[int]:
        watcher: Optional[int] = L.lib().SDT_WatchSerial(os.fsencode(self.port), self.baud, poll_ms, flags)
        return watcher


@dataclasses.dataclass(frozen=True)
class _Usb:
    """How to open the reader again: by its serial number, or the first reader when it has none."""

    serial: Optional[str]

    def open(self) -> Optional[int]:
        devices = [d for d in list_usb() if self.serial is None or d.serial == self.serial]
        if not devices:
            return None
        handle: Optional[int] = L.lib().SDT_OpenDevice2(ctypes.byref(devices[0]._record()), None, 0)
        return handle

    def watch(self, poll_ms: int, flags: int) -> Optional[int]:
        serial = None if self.serial is None else self.serial.encode("ascii")
        watcher: Optional[int] = L.lib().SDT_WatchUsb(serial, poll_ms, flags)
        return watcher


class _Owned:
    """What a Reader holds in the library: its handle, or while its events run the watcher
    (which owns the reader then), and the cancellation of its waits. Apart from the Reader,
    so that a reader dropped unclosed can still be released."""

    def __init__(self, handle: int) -> None:
        self.handle: Optional[int] = handle
        self.watcher: Optional[int] = None
        self.cancel: Optional[int] = L.lib().SDT_CancelCreate()

    def stop_watching(self) -> None:
        if self.watcher is not None:
            L.lib().SDT_WatcherClose(self.watcher)
            self.watcher = None

    def release(self) -> None:
        """At collection: no call is running any more."""
        self.stop_watching()
        if self.handle is not None:
            L.lib().SDT_CloseDevice(self.handle)
            self.handle = None
        L.lib().SDT_CancelDestroy(self.cancel)
        self.cancel = None


class Reader:
    """An open card reader; open one with :meth:`open_serial` or :meth:`open_usb`.

    Failures raise :class:`ReaderError`, as the subclass the failure calls for. A reader may
    be used from several threads: its calls run one after the other (a whole :meth:`read`
    included; waits let other calls in between their searches), calls on different readers
    in parallel. Use it as a context manager, or call :meth:`close`; a reader dropped
    unclosed is closed when it is collected.
    """

    def __init__(self, handle: int, target: Any) -> None:
        """Takes over a handle of SDT_OpenDevice2; not for direct use."""
        self._target = target
        self._owned = _Owned(handle)
        self._closed = False
        self._events: Optional[CardEvents] = None
        self._lock = threading.Lock()
        self._finalizer = weakref.finalize(self, self._owned.release)
        # The blocks as read, before they are copied into the card; used under the lock.
        self._text = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
        self._photo = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
        self._fingerprint: Optional[ctypes.Array[ctypes.c_char]] = None
        self._lengths = (ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint())
        self._step = ctypes.c_int()
        # SDT_ReadCard's arguments, made once; the handle's value is set at each read.
        self._handle_arg = ctypes.c_void_p(handle)
        by = [ctypes.byref(v) for v in (*self._lengths, self._step)]
        self._read_args: Tuple[Any, ...] = (self._handle_arg, self._text, by[0], self._photo, by[1], None, by[2], by[3])

    @classmethod
    def open_serial(cls, port: str, baud: int = 115200) -> "Reader":
        """Opens the reader on a serial port, for example "/dev/ttyUSB0".

        On failure the error's code is the system's error number (family OPEN), and its
        type says what it means: ReaderNotFoundError ENOENT (no such port),
        AccessDeniedError EACCES (no permission) or EBUSY (held by another handle or
        program), ReaderError ENOTTY (not a serial port) or EINVAL (an empty port name, a
        baud rate below 1).
        """
        if not port:
            raise ReaderError.of(Family.OPEN, errno.EINVAL, "open serial reader: no port named")
        target = _Serial(port, baud)
        handle = target.open()
        if not handle:
            raise ReaderError.of(Family.OPEN, ctypes.get_errno(), f"open serial reader on {port}")
        return cls(handle, target)

    @classmethod
    def open_usb(cls, serial: Optional[str] = None) -> "Reader":
        """Opens the USB reader with that serial number, or the first one found.

        ReaderNotFoundError ENODEV (family OPEN) when there is no such reader or it cannot
        be opened: the USB path reports no finer reason.
        """
        target = _Usb(serial)
        handle = target.open()
        if not handle:
            what = "open USB reader" + ("" if serial is None else f" {serial}")
            raise ReaderError.of(Family.OPEN, errno.ENODEV, what)
        return cls(handle, target)

    def close(self) -> None:
        """Closes the reader, ending its events and waits; closing again does nothing.
        Later calls raise ReaderError."""
        with self._lock:
            if self._closed:
                return
            self._closed = True
            L.lib().SDT_Cancel(self._owned.cancel)
            events = self._events
        if events is not None:
            events.close()
        with self._lock:
            self._owned.stop_watching()
            if self._owned.handle is not None:
                L.lib().SDT_CloseDevice(self._owned.handle)
                self._owned.handle = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _current(self) -> Optional[int]:
        """The handle commands go to: the watcher's while events run (None while the reader
        is lost), the reader's own otherwise, None when closed. Under the lock."""
        if self._owned.watcher is not None:
            handle: Optional[int] = L.lib().SDT_WatcherReader(self._owned.watcher, None)
            return handle
        return self._owned.handle

    def _expect(self, result: int, what: str) -> None:
        if ResultClass.of(Family.SDT, result) != ResultClass.SUCCESS:
            raise ReaderError.of(Family.SDT, result, what)

    def _answered(self, result: int, what: str, no: ResultClass) -> bool:
        """True on success, False for the answer `no` stands for; raises for anything else."""
        cls = ResultClass.of(Family.SDT, result)
        if cls == ResultClass.SUCCESS:
            return True
        if cls == no:
            return False
        raise ReaderError.of(Family.SDT, result, what)

    def sam_status(self) -> bool:
        """True when the reader's security module reports it is working, False when it does not."""
        with self._lock:
            result: int = L.lib().SDT_GetSAMStatus(self._current())
        return self._answered(result, "SAM status", ResultClass.REFUSED)

    def sam_id(self) -> str:
        """The identity of the reader's security module as decimal text."""
        text = ctypes.create_string_buffer(L.SAM_ID_TEXT_SIZE)
        with self._lock:
            self._expect(L.lib().SDT_GetSAMIDToStr(self._current(), text), "read SAM identity")
        return text.value.decode("ascii")

    def find_card(self) -> bool:
        """Searches the field once: True when a card is in it, False when none is."""
        return self._wait(0, "find card")

    def wait_for_card(self, timeout: Optional[float] = None) -> bool:
        """Searches the field until a card is in it (True) or timeout seconds have passed
        (False); with no timeout, until a card comes. :meth:`close` from another thread ends
        the wait with ReaderError (class CANCELLED)."""
        if timeout is None:
            while not self._wait(L.WAIT_SLICE_MS, "wait for card"):
                pass
            return True
        deadline = time.monotonic() + timeout
        while True:
            left_ms = math.ceil((deadline - time.monotonic()) * 1000)
            if self._wait(min(max(left_ms, 0), L.WAIT_SLICE_MS), "wait for card"):
                return True
            if time.monotonic() >= deadline:
                return False

    def _wait(self, timeout_ms: int, what: str) -> bool:
        # The lock only to take the handle: the library lets other calls in between the searches.
        with self._lock:
            handle = self._current()
        # A closed reader is refused as closed (-1), not as cancelled.
        cancel = None if handle is None else self._owned.cancel
        result = L.lib().SDT_WaitForCard(handle, timeout_ms, _POLL_MS, cancel)
        return self._answered(result, what, ResultClass.NO_CARD)

    def read(self, fingerprint: bool = False) -> IdCard:
        """Finds, selects and reads the card in the field: text and photo, and with
        fingerprint=True the fingerprint block (empty when the card has none); NoCardError
        when the field is empty."""
        with self._lock:
            self._handle_arg.value = self._current()
            args = self._read_args
            if fingerprint:
                if self._fingerprint is None:
                    self._fingerprint = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
                args = args[:5] + (self._fingerprint,) + args[6:]
            # One call for the three steps: measured, each crossing from the interpreter into
            # the library around an exchange costs microseconds, far more than the bare call.
            result = L.lib().SDT_ReadCard(*args)
            if result != L.SW_SUCCESS:
                raise read_failure(result, self._step.value, fingerprint)
            n = self._lengths
            text, photo = self._text.raw[: n[0].value], self._photo.raw[: n[1].value]
            fp = None if self._fingerprint is None or not fingerprint else self._fingerprint.raw[: n[2].value]
        return IdCard(text, photo, fp)

    def cards(self, poll_interval: float = 0.1, fingerprint: bool = False) -> CardEvents:
        """The reader's events from the library's watcher, as they come: CardPlaced (with the
        card read), ReadFailed, CardRemoved, ReaderLost and ReaderBack.

        Iterate over them with ``for`` or ``async for``; the iteration ends when they are
        closed (:meth:`CardEvents.close`, from any thread, or the reader's :meth:`close`).
        Meanwhile the watcher holds the reader, searches its field every poll_interval
        seconds and opens it again when it was lost; the reader's own calls go to the
        watcher's handle. When they are closed the reader opens its port again for itself
        (if that fails, later calls raise ReaderError as on a closed reader).
        """
        flags = L.WATCH_FINGERPRINT if fingerprint else 0
        with self._lock:
            if self._closed:
                raise ReaderError.of(Family.SDT, L.ERR_HANDLE, "watch reader")
            if self._owned.watcher is not None:
                raise RuntimeError("this reader's events are already being followed")
            if self._owned.handle is not None:
                L.lib().SDT_CloseDevice(self._owned.handle)  # the watcher opens the port itself
                self._owned.handle = None
            watcher = self._target.watch(int(poll_interval * 1000), flags)
            if not watcher:
                self._owned.handle = self._target.open()
                raise MemoryError("the library could not make a watcher")
            self._owned.watcher = watcher
            self._events = CardEvents(watcher, fingerprint, self._events_closed)
            return self._events

    def _events_closed(self) -> None:
        """The events were closed: the watcher goes, and the reader takes its port again."""
        with self._lock:
            self._events = None
            self._owned.stop_watching()
            if not self._closed:
                self._owned.handle = self._target.open()
