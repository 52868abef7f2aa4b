# SPDX-License-Identifier: Apache-2.0
"""Failures: a library result code with the library's words for it, typed by what it means.

What a code means is the library's decision (SDT_ResultClass); the exception's type follows
it, so that a caller catches NoCardError or AccessDeniedError instead of comparing codes.
"""
import enum
from typing import Dict, Optional, Type

from ._library import READ_STEP_BLOCKS, READ_STEP_FIND, READ_STEP_SELECT, result_class, result_text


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
    """A failed operation. Compare the type, :attr:`result_class` or :attr:`code` (with
    :attr:`family`), never the message: the library may reword it.

    Raised as the subclass the code's class calls for (NoCardError, ReaderNotFoundError,
    AccessDeniedError, ReaderLostError), else as ReaderError itself.
    """

    def __init__(self, code: int, message: str, family: Family = Family.SDT) -> None:
        super().__init__(message)
        self.code = code
        self.message = message
        self.family = family

    def reason(self, language: Optional[str] = None) -> str:
        """Why it failed, in the library's words for the code: English, or the language named by
        a locale or language tag (``language="zh_CN"`` for Simplified Chinese; one the library
        has no words in gives English). The host's locale settings play no part."""
        return result_text(self.family, self.code, language)

    @property
    def result_class(self) -> ResultClass:
        """What the code means, as the library classes it."""
        return ResultClass.of(self.family, self.code)

    @staticmethod
    def of(family: Family, code: int, what: str) -> "ReaderError":
        """What failed and, in the library's words, why ("find card: <sentence>"), as the
        exception type of the code's class."""
        kind = _BY_CLASS.get(ResultClass.of(family, code), ReaderError)
        return kind(code, f"{what}: {result_text(family, code)}", family)


class _SystemError(ReaderError, OSError):
    """A failure the system reports as well: an OSError whose errno is the code when the
    code is an errno (family OPEN), None otherwise."""

    def __init__(self, code: int, message: str, family: Family = Family.SDT) -> None:
        super().__init__(code, message, family)
        # Set after the constructor: given to OSError's, errno would also change str().
        self.errno: Optional[int] = code if family == Family.OPEN else None  # type: ignore[assignment]


class NoCardError(ReaderError):
    """No card in the field (or none came in time)."""


class ReaderNotFoundError(_SystemError):
    """No such port or reader (ENOENT, ENODEV, ENXIO)."""


class AccessDeniedError(_SystemError):
    """The reader is there but not ours: no permission (EACCES, EPERM), or held by another
    handle or program (EBUSY)."""


class ReaderLostError(ReaderError):
    """Nothing can be sent to the reader any more: unplugged, or its line hung up. Open it again."""


# What failed, by the step SDT_ReadCard names (0: none ran) and whether the fingerprint was asked for.
_READ_STEPS = {
    0: ("read card", "read card with fingerprint"),
    READ_STEP_FIND: ("find card", "find card"),
    READ_STEP_SELECT: ("select card", "select card"),
    READ_STEP_BLOCKS: ("read card", "read card with fingerprint"),
}


def read_failure(result: int, step: int, fingerprint: bool) -> ReaderError:
    """The error of a card read that failed at `step` (of SDT_ReadCard, or of the watcher)."""
    return ReaderError.of(Family.SDT, result, _READ_STEPS.get(step, _READ_STEPS[0])[fingerprint])


_BY_CLASS: Dict[ResultClass, Type[ReaderError]] = {
    ResultClass.NO_CARD: NoCardError,
    ResultClass.NO_READER: ReaderNotFoundError,
    ResultClass.NO_ACCESS: AccessDeniedError,
    ResultClass.LINE_LOST: ReaderLostError,
}
