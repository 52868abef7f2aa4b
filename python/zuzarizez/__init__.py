# SPDX-License-Identifier: Apache-2.0
"""Identity card readers through the zuzarizez library, in pure Python over ctypes.

The library loaded is the file named by the environment variable ZUZARIZEZ_LIBRARY, else
the installed libzuzarizez.so.1; it is loaded on first use, so importing the package never
fails for want of it (the first call raises LibraryNotFoundError instead).

    with Reader.open_serial("/dev/ttyUSB0") as reader:
        if reader.wait_for_card(10):
            card = reader.read()
            print(card.name, card.birth_date.date, card.to_json())

        for event in reader.cards():
            if isinstance(event, CardPlaced):
                print(event.card.id_number)
"""
from ._library import LIBRARY_ENV, LibraryNotFoundError, library_version
from ._version import __version__
from .card import CardDate, CardType, Code, DateState, IdCard, Sex
from .errors import (
    AccessDeniedError,
    Family,
    NoCardError,
    ReaderError,
    ReaderLostError,
    ReaderNotFoundError,
    ResultClass,
)
from .events import CardEvents, CardPlaced, CardRemoved, ReaderBack, ReaderEvent, ReaderLost, ReadFailed
from .reader import Reader, UsbDevice, list_usb

__all__ = [
    "AccessDeniedError",
    "CardDate",
    "CardEvents",
    "CardPlaced",
    "CardRemoved",
    "CardType",
    "Code",
    "DateState",
    "Family",
    "IdCard",
    "LIBRARY_ENV",
    "LibraryNotFoundError",
    "NoCardError",
    "ReadFailed",
    "Reader",
    "ReaderBack",
    "ReaderError",
    "ReaderEvent",
    "ReaderLost",
    "ReaderLostError",
    "ReaderNotFoundError",
    "ResultClass",
    "Sex",
    "UsbDevice",
    "__version__",
    "library_version",
    "list_usb",
]
