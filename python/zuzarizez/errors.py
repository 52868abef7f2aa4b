"""The one exception of the package: a library result code with the library's words for it."""
import enum

from ._library import result_class, result_text


class Family(enum.IntEnum):
    """Code families, as the library groups its results."""

    SDT = 1  #: reader commands: the reader's status byte, exchange codes 2, 3, 33, checksum 16, -1 not open
    PHOTO = 3  #: photo decoding: -100 bad arguments, -101 decoder not installed, others the decoder's
    TEXT = 4  #: card text: -100 text block too short
    OPEN = 6  #: opening a reader: the system's error number (ENOENT, EACCES, ENOTTY, EBUSY, ENODEV)


class ResultClass(enum.IntEnum):
    """What a result means, whatever its family (the library's ZZ_ResultClass)."""

    SUCCESS = 0
    NO_CARD = 1  #: no card in the field, or none came in time
    REFUSED = 2  #: the reader, its SAM or the device said no
    NO_REPLY = 3  #: the device did not answer, or not in full
    LINE_LOST = 4  #: nothing can be sent: unplugged, hung up
    BAD_REPLY = 5  #: an answer came but was garbled or did not fit
    BAD_ARGUMENT = 6  #: arguments or handle refused; nothing was sent
    NO_READER = 7  #: no such port or reader
    NO_ACCESS = 8  #: permissions, or in use by another program
    INTERNAL = 9  #: the library failed inside the call
    CANCELLED = 10  #: a wait was cancelled from another thread

    @classmethod
    def of(cls, family: int, code: int) -> "ResultClass":
        return cls(result_class(family, code))


class ReaderError(Exception):
    """A failed operation. Compare :attr:`code` (and :attr:`family`), never the message."""

    def __init__(self, code: int, message: str, family: Family = Family.SDT) -> None:
        super().__init__(message)
        self.code = code
        self.message = message
        self.family = family

    @property
    def result_class(self) -> ResultClass:
        """What the code means, as the library classes it."""
        return ResultClass.of(self.family, self.code)

    @classmethod
    def of(cls, family: Family, code: int, what: str) -> "ReaderError":
        """What failed and, in the library's words, why: "find card: <sentence>"."""
        return cls(code, f"{what}: {result_text(family, code)}", family)
