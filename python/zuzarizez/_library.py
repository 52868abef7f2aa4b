# SPDX-License-Identifier: Apache-2.0
"""The shared library and the signatures of the C exports this package calls, declared once.

The library is loaded on first use, not at import, so that a program (or a type checker, or
a documentation tool) can import the package on a machine without it.

ctypes releases the interpreter lock for the length of every call through a CDLL, so a
command waiting on one reader never holds up Python threads working with another.
"""
import ctypes
import os
import threading
from typing import Any, Dict, List, Optional, Tuple

# Names the library file to load instead of the installed one (a build tree, a test).
LIBRARY_ENV = "ZUZARIZEZ_LIBRARY"
INSTALLED_NAME = "libzuzarizez.so.1"

SW_SUCCESS, SW_CARD_FOUND = 0x90, 0x9F
ERR_HANDLE = -1
READ_STEP_FIND, READ_STEP_SELECT, READ_STEP_BLOCKS = 1, 2, 3  # SDT_ReadCard's *step

BLOCK_MAX_SIZE = 2048
SAM_ID_TEXT_SIZE = 37
PHOTO_WLT_SIZE = 1024
PHOTO_BMP_SIZE = 38862
PHOTO_OK = 1
PHOTO_ERR_MODULE = -101
TEXT_OK = 1
USB_LIST_CAPACITY = 16
ERR_TIMEOUT, ERR_CANCELLED = -104, -105
# Waits without end run in slices of this length, so that a signal handler (Ctrl-C) gets its
# turn between them; what comes is handed on at once.
WAIT_SLICE_MS = 200


class UsbRecord(ctypes.Structure):
    """_XUSBDevice: one USB reader as enumeration fills it (packed, 80 bytes)."""

    _pack_ = 1
    _fields_ = [
        ("vid", ctypes.c_uint16),
        ("pid", ctypes.c_uint16),
        ("serialNumber", ctypes.c_char * 64),
        ("bus_number", ctypes.c_uint32),
        ("device_address", ctypes.c_uint32),
        ("extraPtr", ctypes.c_uint32),
    ]


CARD_TEXT_SIZE = 3 * 60 + 1
FIELD_COUNT = 18
FIELD_ABSENT = 0
JSON_PHOTO, JSON_FINGERPRINT, JSON_INDENT = 1, 2, 4
CARD_JSON_MAX_SIZE = 65536
FIELD_CODE, FIELD_DATE = 2, 3
DATE_VALID, DATE_LONG_TERM = 1, 2


class CardField(ctypes.Structure):
    """ZZ_CardField: one field of the decoded card."""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("name", ctypes.c_char_p),
        ("value", ctypes.c_char * CARD_TEXT_SIZE),
        ("raw", ctypes.c_char * CARD_TEXT_SIZE),
        ("dateState", ctypes.c_int),
        ("year", ctypes.c_int),
        ("month", ctypes.c_int),
        ("day", ctypes.c_int),
        ("nameEnglish", ctypes.c_char_p),
        ("nameChinese", ctypes.c_char_p),
    ]


class Card(ctypes.Structure):
    """ZZ_Card: the card SDT_DecodeCard fills."""

    _fields_ = [
        ("layout", ctypes.c_int),
        ("layoutName", ctypes.c_char_p),
        ("typeCharacter", ctypes.c_char * 4),
        ("fieldCount", ctypes.c_int),
        ("order", ctypes.c_int * FIELD_COUNT),
        ("fields", CardField * FIELD_COUNT),
        ("textLen", ctypes.c_int),
        ("photo", ctypes.c_ubyte * BLOCK_MAX_SIZE),
        ("photoLen", ctypes.c_int),
        ("fingerprint", ctypes.c_ubyte * BLOCK_MAX_SIZE),
        ("fingerprintLen", ctypes.c_int),
        ("fingerprintRead", ctypes.c_int),
    ]


WATCH_FINGERPRINT = 1
EVENT_CARD_PLACED, EVENT_CARD_REMOVED, EVENT_READ_FAILED, EVENT_READER_LOST, EVENT_READER_BACK = 1, 2, 3, 4, 5


class WatchEvent(ctypes.Structure):
    """ZZ_WatchEvent: one event of SDT_WatcherNext."""

    _fields_ = [
        ("kind", ctypes.c_int),
        ("family", ctypes.c_int),
        ("result", ctypes.c_int),
        ("step", ctypes.c_int),
        ("textLen", ctypes.c_uint),
        ("photoLen", ctypes.c_uint),
        ("fingerprintLen", ctypes.c_uint),
        # c_ubyte: a c_char array member would read as bytes cut at the first zero.
        ("text", ctypes.c_ubyte * BLOCK_MAX_SIZE),
        ("photo", ctypes.c_ubyte * BLOCK_MAX_SIZE),
        ("fingerprint", ctypes.c_ubyte * BLOCK_MAX_SIZE),
        # The card the watcher decodes: unread here (IdCard decodes the blocks when asked), but
        # part of the struct the library writes, so it must be in the buffer.
        ("card", Card),
    ]


_p = ctypes.c_void_p
_bytes = ctypes.c_char_p  # an input or output byte buffer
_int = ctypes.c_int
_int_p = ctypes.POINTER(_int)

# name: (result type, argument types)
_SIGNATURES: Dict[str, Tuple[Any, Optional[List[Any]]]] = {
    "SDT_GetLibraryVersion": (ctypes.c_char_p, [_int_p, _int_p, _int_p]),
    "SDT_ResultText": (ctypes.c_char_p, [_int, _int]),
    "SDT_ResultTextIn": (ctypes.c_char_p, [_int, _int, ctypes.c_char_p]),
    "SDT_ResultClass": (_int, [_int, _int]),
    "SDT_OpenDevice2": (_p, [ctypes.POINTER(UsbRecord), ctypes.c_char_p, _int]),
    "SDT_CloseDevice": (_int, [_p]),
    "SDT_EnumDevice": (_int, [ctypes.POINTER(UsbRecord), _int]),
    "SDT_GetSAMStatus": (_int, [_p]),
    "SDT_GetSAMIDToStr": (_int, [_p, _bytes]),
    "SDT_StartFindIDCard": (_int, [_p, _bytes]),
    # (void* handle, text, unsigned* textLen, photo, unsigned* photoLen, fingerprint or NULL,
    # unsigned* fingerprintLen, int* step): no argument types, so that ctypes converts nothing
    # on the read's path; Reader.read() passes ctypes objects it prepared once (c_void_p handle).
    "SDT_ReadCard": (_int, None),
    "SDT_Wlt2BmpBuffer": (_int, [_bytes, _bytes, _int]),
    # (text, int textLen, photo or NULL, int photoLen, fingerprint or NULL, int fingerprintLen,
    # ZZ_Card*): no argument types either, as every card read decodes one; IdCard passes bytes,
    # ints and a byref of its Card.
    "SDT_DecodeCard": (_int, None),
    "SDT_CardToJson": (_int, [ctypes.POINTER(Card), _int, _bytes, _int, _int_p]),
    "SDT_CancelCreate": (_p, []),
    "SDT_Cancel": (None, [_p]),
    "SDT_CancelDestroy": (None, [_p]),
    "SDT_WaitForCard": (_int, [_p, _int, _int, _p]),
    "SDT_WatchSerial": (_p, [ctypes.c_char_p, _int, _int, _int]),
    "SDT_WatchUsb": (_p, [ctypes.c_char_p, _int, _int]),
    "SDT_WatcherNext": (_int, [_p, _int, ctypes.POINTER(WatchEvent)]),
    "SDT_WatcherReader": (_p, [_p, ctypes.POINTER(UsbRecord)]),
    "SDT_WatcherClose": (None, [_p]),
}


class LibraryNotFoundError(ImportError):
    """The library could not be loaded: not installed, or not where ZUZARIZEZ_LIBRARY says."""


_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _load() -> ctypes.CDLL:
    path = os.environ.get(LIBRARY_ENV) or INSTALLED_NAME
    # use_errno: a failed serial open says why in errno, which ctypes keeps per thread.
    try:
        loaded = ctypes.CDLL(path, use_errno=True)
    except OSError as e:
        raise LibraryNotFoundError(
            f"zuzarizez: cannot load the library ({e}); {LIBRARY_ENV} may name its file"
        ) from e
    for name, (result, arguments) in _SIGNATURES.items():
        function = getattr(loaded, name)
        function.restype = result
        function.argtypes = arguments
    return loaded


def lib() -> ctypes.CDLL:
    """The library, loaded by the first call; LibraryNotFoundError when it cannot be.
    A failed load is tried again by the next call (the library may have been installed since)."""
    global _loaded
    if _loaded is None:
        with _loading:
            if _loaded is None:
                _loaded = _load()
    return _loaded


def result_text(family: int, code: int, language: Optional[str] = None) -> str:
    """The library's sentence for a result code of a family: in English, or in the language
    named by a locale or language tag ("zh_CN", "zh-CN": Simplified Chinese; any other: English)."""
    if language is None:
        text: bytes = lib().SDT_ResultText(family, code)
    else:
        text = lib().SDT_ResultTextIn(family, code, language.encode("utf-8"))
    return text.decode("utf-8", "replace")


def result_class(family: int, code: int) -> int:
    """What a result code of a family means: a ZZ_ResultClass value."""
    cls: int = lib().SDT_ResultClass(family, code)
    return cls


def library_version() -> str:
    """The version of the library loaded ("1.2.3"), which may differ from the package's."""
    version: bytes = lib().SDT_GetLibraryVersion(None, None, None)
    return version.decode("ascii")
