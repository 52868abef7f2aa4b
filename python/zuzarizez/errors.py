"""The one exception of the package: a library result code with the library's words for it."""
import enum

from ._library import result_text


class Family(enum.IntEnum):
    """Code families, as the library groups its results."""

    SDT = 1  #: reader commands: the reader's status byte, exchange codes 2, 3, 33, checksum 16, -1 not open
    PHOTO = 3  #: photo decoding: -100 bad arguments, -101 decoder not installed, others the decoder's
    TEXT = 4  #: card text: -100 text block too short
    OPEN = 6  #: opening a reader: the system's error number (ENOENT, EACCES, ENOTTY, EBUSY, ENODEV)


class ReaderError(Exception):
    """A failed operation. Compare :attr:`code` (and :attr:`family`), never the message."""

    def __init__(self, code: int, message: str, family: Family = Family.SDT) -> None:
        super().__init__(message)
        self.code = code
        self.message = message
        self.family = family

    @classmethod
    def of(cls, family: Family, code: int, what: str) -> "ReaderError":
        """What failed and, in the library's words, why: "find card: <sentence>"."""
        return cls(code, f"{what}: {result_text(family, code)}", family)
