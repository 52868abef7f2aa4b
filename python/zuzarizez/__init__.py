"""Identity card readers through the zuzarizez library, in pure Python over ctypes.

The library loaded is the file named by the environment variable ZUZARIZEZ_LIBRARY, else
the installed libzuzarizez.so.1.

    with Reader.open_serial("/dev/ttyUSB0") as reader:
        if reader.wait_for_card(10):
            print(reader.read().to_json())
"""
from ._library import LIBRARY_ENV
from ._version import __version__
from .card import CardType, IdCard
from .errors import Family, ReaderError, ResultClass
from .reader import Reader, UsbDevice, list_usb

__all__ = ["CardType", "Family", "IdCard", "LIBRARY_ENV", "Reader", "ReaderError", "ResultClass", "UsbDevice", "list_usb"]
