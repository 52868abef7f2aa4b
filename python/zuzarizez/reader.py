"""Card readers on a serial port or on USB."""
import ctypes
import dataclasses
import errno
import os
import threading
import time
import weakref
from typing import List, Optional

from . import _library as L
from .card import IdCard
from .errors import Family, ReaderError, ResultClass

_POLL_INTERVAL = 0.1  # seconds between searches while waiting for a card
# What failed, by the step SDT_ReadCard names (0: none ran) and whether the fingerprint was asked for.
_READ_STEPS = {
    0: ("read card", "read card with fingerprint"),
    L.READ_STEP_FIND: ("find card", "find card"),
    L.READ_STEP_SELECT: ("select card", "select card"),
    L.READ_STEP_BLOCKS: ("read card", "read card with fingerprint"),
}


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
    count = L.lib.SDT_EnumDevice(records, L.USB_LIST_CAPACITY)
    return [
        UsbDevice(r.vid, r.pid, r.serialNumber.decode("ascii", "replace"), r.bus_number, r.device_address)
        for r in records[:count]
    ]


class Reader:
    """An open card reader; open one with :meth:`open_serial` or :meth:`open_usb`.

    Failures raise :class:`ReaderError`. A reader may be used from several threads: its
    calls run one after the other (a whole :meth:`read` included), calls on different
    readers in parallel. Use it as a context manager, or call :meth:`close`; a reader
    dropped unclosed is closed when it is collected.
    """

    def __init__(self, handle: int) -> None:
        """Takes over a handle of SDT_OpenDevice2; not for direct use."""
        self._handle: Optional[int] = handle
        self._lock = threading.Lock()
        self._closer = weakref.finalize(self, L.lib.SDT_CloseDevice, handle)
        # The blocks as read, before they are copied into the card; used under the lock.
        self._text = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
        self._photo = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
        self._fingerprint: Optional[ctypes.Array] = None
        self._lengths = (ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint())
        self._step = ctypes.c_int()
        # SDT_ReadCard's arguments, made once: the handle's value becomes NULL at close.
        self._handle_arg = ctypes.c_void_p(handle)
        by = [ctypes.byref(v) for v in (*self._lengths, self._step)]
        self._read_args = (self._handle_arg, self._text, by[0], self._photo, by[1], None, by[2], by[3])

    @classmethod
    def open_serial(cls, port: str, baud: int = 115200) -> "Reader":
        """Opens the reader on a serial port, for example "/dev/ttyUSB0".

        On failure the error's code is the system's error number (family OPEN): ENOENT no
        such port, EACCES no permission, ENOTTY not a serial port, EBUSY held by another
        handle or program; EINVAL for an empty port name or a baud rate below 1.
        """
        if not port:
            raise ReaderError.of(Family.OPEN, errno.EINVAL, "open serial reader: no port named")
        handle = L.lib.SDT_OpenDevice2(None, os.fsencode(port), baud)
        if not handle:
            raise ReaderError.of(Family.OPEN, ctypes.get_errno(), f"open serial reader on {port}")
        return cls(handle)

    @classmethod
    def open_usb(cls, serial: Optional[str] = None) -> "Reader":
        """Opens the USB reader with that serial number, or the first one found.

        ENODEV (family OPEN) when there is no such reader or it cannot be opened: the USB
        path reports no finer reason.
        """
        devices = [d for d in list_usb() if serial is None or d.serial == serial]
        if not devices:
            what = "open USB reader" + ("" if serial is None else f" {serial}")
            raise ReaderError.of(Family.OPEN, errno.ENODEV, what)
        device = devices[0]
        handle = L.lib.SDT_OpenDevice2(ctypes.byref(device._record()), None, 0)
        if not handle:
            raise ReaderError.of(
                Family.OPEN, errno.ENODEV, f"open USB reader on bus {device.bus} address {device.address}"
            )
        return cls(handle)

    def close(self) -> None:
        """Closes the reader; closing again does nothing. Later calls raise ReaderError."""
        with self._lock:
            self._closer()
            self._handle = None
            self._handle_arg.value = None

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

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
            return self._answered(L.lib.SDT_GetSAMStatus(self._handle), "SAM status", ResultClass.REFUSED)

    def sam_id(self) -> str:
        """The identity of the reader's security module as decimal text."""
        text = ctypes.create_string_buffer(L.SAM_ID_TEXT_SIZE)
        with self._lock:
            self._expect(L.lib.SDT_GetSAMIDToStr(self._handle, text), "read SAM identity")
        return text.value.decode("ascii")

    def find_card(self) -> bool:
        """Searches the field once: True when a card is in it, False when none is."""
        with self._lock:
            result = L.lib.SDT_StartFindIDCard(self._handle, None)
        # A search answered with plain success names no card: a malformed reply, as the library says.
        if result == L.SW_SUCCESS:
            result = L.ERR_REPLY_LAYOUT
        return self._answered(result, "find card", ResultClass.NO_CARD)

    def wait_for_card(self, timeout: float) -> bool:
        """Searches the field until a card is in it (True) or timeout seconds have passed (False)."""
        deadline = time.monotonic() + timeout
        while not self.find_card():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            time.sleep(min(_POLL_INTERVAL, left))
        return True

    def read(self, fingerprint: bool = False) -> IdCard:
        """Finds, selects and reads the card in the field: text and photo, and with
        fingerprint=True the fingerprint block (empty when the card has none)."""
        with self._lock:
            args = self._read_args
            if fingerprint:
                if self._fingerprint is None:
                    self._fingerprint = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
                args = args[:5] + (self._fingerprint,) + args[6:]
            # One call for the three steps: measured, each crossing from the interpreter into
            # the library around an exchange costs microseconds, far more than the bare call.
            result = L.lib.SDT_ReadCard(*args)
            self._expect(result, _READ_STEPS[self._step.value][fingerprint])
            n = self._lengths
            text, photo = self._text[: n[0].value], self._photo[: n[1].value]
            if not fingerprint:
                return IdCard(text, photo)
            return IdCard(text, photo, self._fingerprint[: n[2].value])
