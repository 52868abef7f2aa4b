# SPDX-License-Identifier: Apache-2.0
"""One card as read: its raw blocks and, decoded by the library, its typed fields."""
import ctypes
import dataclasses
import datetime
import enum
import json
import re
import struct
import types
from typing import Any, Callable, Dict, Mapping, NamedTuple, Optional, Tuple

from . import _library as L
from .errors import Family, ReaderError


class CardType(enum.Enum):
    """The layout of a card's text block, told by its card-type character; the values are
    the JSON's ``cardType``."""

    RESIDENT = "resident"  #: resident identity card (card-type character a space, or none)
    PERMIT = "permit"  #: Hong Kong, Macau and Taiwan residence permit ("J")
    FOREIGNER = "foreigner"  #: foreigner's permanent residence permit ("I" or "Y")
    UNKNOWN = "unknown"  #: any other character, or a text block too short for a layout


class Sex(enum.Enum):
    """The holder's sex as the card codes it (GB/T 2261.1); the values are the codes."""

    UNKNOWN = "0"
    MALE = "1"
    FEMALE = "2"
    NOT_STATED = "9"


class DateState(enum.Enum):
    """What a date field holds; the values are the JSON's ``state``."""

    VALID = "valid"  #: a day of the calendar
    LONG_TERM = "longTerm"  #: "长期": valid without end (only the end of validity)
    INVALID = "invalid"  #: anything else: no date is made up from it


class Code(NamedTuple):
    """A coded field (ethnic group, country, sex): the code as on the card and its names
    from the library's table, None when the table does not list the code."""

    code: str
    name: Optional[str]  #: in English
    name_zh: Optional[str]  #: in Chinese


class CardDate(NamedTuple):
    """A date field: the text as on the card, its state, and the date when it is one."""

    card: str  #: as on the card: "20400101", "长期", or whatever else it holds
    state: DateState
    date: Optional[datetime.date]  #: only when state is VALID

    @property
    def long_term(self) -> bool:
        """True for a card valid without end."""
        return self.state is DateState.LONG_TERM


_DATE_STATES = {L.DATE_VALID: DateState.VALID, L.DATE_LONG_TERM: DateState.LONG_TERM}
# By value, as the library gives them: a lookup costs a fraction of calling the enum.
_CARD_TYPES = {t.value.encode("ascii"): t for t in CardType}
_SEXES = {s.value: s for s in Sex}


def _snake(name: str) -> str:
    """The library's field name in Python's spelling: issuingAuthority -> issuing_authority."""
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _unpacker() -> "struct.Struct":
    """The members of a ZZ_CardField this module reads, in one unpack: from the struct's own
    offsets, read once, as attribute access through ctypes costs several times the decoding."""
    wanted = [("kind", "i"), ("name", "P"), ("value", f"{L.CARD_TEXT_SIZE}s"), ("dateState", "i"),
              ("year", "i"), ("month", "i"), ("day", "i"), ("nameEnglish", "P"), ("nameChinese", "P")]
    layout, at = "@", 0
    for member, code in wanted:
        offset = getattr(L.CardField, member).offset
        layout += f"{offset - at}x{code}"
        at = offset + struct.calcsize("@" + code)
    return struct.Struct(layout)


_FIELD = _unpacker()
_FIELDS_AT, _FIELD_SIZE = L.Card.fields.offset, ctypes.sizeof(L.CardField)
_STATIC: Dict[int, str] = {}  # the library's static texts (code names) by address
_INDEXES: Dict[str, int] = {}  # each field's identifier by its attribute, from the library's names


def _static(address: Optional[int]) -> Optional[str]:
    if not address:
        return None
    text = _STATIC.get(address)
    if text is None:
        text = _STATIC[address] = ctypes.string_at(address).decode("utf-8")
    return text


def _learn_names(card: L.Card) -> None:
    """The attribute of each field identifier, from the names the library gives every card's
    fields (absent ones included): the same for every card, so learnt once."""
    names = {}
    for i in range(L.FIELD_COUNT):
        name_at = _FIELD.unpack_from(card, _FIELDS_AT + i * _FIELD_SIZE)[1]
        names[_snake(ctypes.string_at(name_at).decode("ascii"))] = i
    # In one step: a card made meanwhile on another thread (string_at lets it run) finds
    # either none or all of them.
    _INDEXES.update(names)


def _field(card: L.Card, i: int) -> Tuple[int, str, Any]:
    """Field i of a decoded card: its kind, its text, and its value of that kind (the text,
    a Code or a CardDate; None when the layout has no such field)."""
    kind, _, value, state, year, month, day, english, chinese = _FIELD.unpack_from(card, _FIELDS_AT + i * _FIELD_SIZE)
    text = value.partition(b"\0")[0].decode("utf-8")
    if kind == L.FIELD_ABSENT:
        return kind, text, None
    if kind == L.FIELD_CODE:
        return kind, text, Code(text, _static(english), _static(chinese))
    if kind == L.FIELD_DATE:
        day_of = datetime.date(year, month, day) if state == L.DATE_VALID else None
        return kind, text, CardDate(text, _DATE_STATES.get(state, DateState.INVALID), day_of)
    return kind, text, text


def _texts(card: L.Card) -> Mapping[str, str]:
    """The layout's fields as text, in the card's order."""
    names = {i: name for name, i in _INDEXES.items()}
    return types.MappingProxyType({names[i]: _field(card, i)[1] for i in card.order[: card.fieldCount]})


class _Unpacked:
    """A member unpacked from the decoded card when first read, then kept in the card's own
    dictionary, where later reads find it first (there is no __set__). `make` gives the
    value; without it, the field of the member's name."""

    def __init__(self, make: "Optional[Callable[[IdCard], Any]]") -> None:
        self._make = make
        self._name = ""

    def __set_name__(self, owner: type, name: str) -> None:
        self._name = name

    def __get__(self, card: "Optional[IdCard]", owner: Optional[type] = None) -> Any:
        if card is None:
            return self
        make = self._make
        value = make(card) if make is not None else _field(card._card, _INDEXES[self._name])[2]
        card.__dict__[self._name] = value  # frozen: past the dataclass's __setattr__
        return value


def _unpacked(make: "Optional[Callable[[IdCard], Any]]" = None) -> Any:
    """A member unpacked when first read: not an argument, not compared (the blocks are)."""
    return dataclasses.field(init=False, compare=False, default=_Unpacked(make))


def _derived() -> Any:
    """A member set by decoding: not an argument, not compared."""
    return dataclasses.field(init=False, compare=False)


@dataclasses.dataclass(frozen=True, repr=False)
class IdCard:
    """A card as read: its raw blocks and its fields, which the library decodes from them.

    The fields are attributes under the names of the card's JSON in snake_case; those the
    card's layout does not have are None. Layouts:

    - RESIDENT: name, sex, ethnic_group, birth_date, address, id_number, issuing_authority,
      valid_from, valid_to
    - PERMIT: name, sex, birth_date, address, id_number, issuing_authority, valid_from,
      valid_to, pass_number, issue_count
    - FOREIGNER: english_name, chinese_name, sex, birth_date, country, permit_number,
      issue_date, valid_to, permit_version, authority_code
    - UNKNOWN: none

    Codes are :class:`Code` values: ethnic_group, country, and sex_code, the sex as coded
    (``sex`` is the same as :class:`Sex`, None for a code GB/T 2261.1 does not list).
    Dates are :class:`CardDate` values: a ``datetime.date`` when the card holds a date, the
    long-term state of a card valid without end, or neither.

    ``fields`` holds the layout's fields as text in the card's order, padding trimmed, under
    the same names. :meth:`to_json` and :meth:`to_dict` give the library's JSON of the card,
    the same in every face. Cards are equal when their blocks are.

    The library decodes the blocks when the card is made (ReaderError when it refuses them);
    each attribute is unpacked from that when first read, and kept.
    """

    text_block: bytes  #: UCS-2 little-endian text, usually 256 bytes
    photo_block: bytes  #: the compressed photo, usually 1024 bytes
    fingerprint_block: Optional[bytes] = None  #: None when the read did not ask for it

    card_type: CardType = _unpacked(lambda card: _CARD_TYPES[card._card.layoutName])
    #: as on the card ("" when the block is too short)
    type_character: str = _unpacked(lambda card: card._card.typeCharacter.decode("utf-8"))
    fields: Mapping[str, str] = _unpacked(lambda card: _texts(card._card))

    name: Optional[str] = _unpacked()
    english_name: Optional[str] = _unpacked()
    chinese_name: Optional[str] = _unpacked()
    sex: Optional[Sex] = _unpacked(
        lambda card: None if card.sex_code is None or card.sex_code.name is None else _SEXES.get(card.sex_code.code)
    )
    sex_code: Optional[Code] = _unpacked(lambda card: _field(card._card, _INDEXES["sex"])[2])
    ethnic_group: Optional[Code] = _unpacked()
    birth_date: Optional[CardDate] = _unpacked()
    address: Optional[str] = _unpacked()
    id_number: Optional[str] = _unpacked()
    issuing_authority: Optional[str] = _unpacked()
    valid_from: Optional[CardDate] = _unpacked()
    valid_to: Optional[CardDate] = _unpacked()
    pass_number: Optional[str] = _unpacked()
    issue_count: Optional[str] = _unpacked()
    country: Optional[Code] = _unpacked()
    permit_number: Optional[str] = _unpacked()
    issue_date: Optional[CardDate] = _unpacked()
    permit_version: Optional[str] = _unpacked()
    authority_code: Optional[str] = _unpacked()

    _card: L.Card = _derived()  # the library's decoded card, for its JSON and the members

    def __post_init__(self) -> None:
        # Decoded now, so that blocks the library refuses fail here; each member is unpacked
        # when first read, as most callers read a few of them.
        card = L.Card()
        fp = self.fingerprint_block
        result = L.lib().SDT_DecodeCard(
            self.text_block, len(self.text_block), self.photo_block or None, len(self.photo_block),
            fp, 0 if fp is None else len(fp), ctypes.byref(card),
        )
        if result != L.TEXT_OK:
            raise ReaderError.of(Family.TEXT, result, "decode card")
        if not _INDEXES:
            _learn_names(card)
        # Frozen: set past the dataclass's __setattr__.
        vars(self)["_card"] = card

    def __repr__(self) -> str:
        # Block sizes, not the holder's data: cards end up in logs.
        fingerprint = None if self.fingerprint_block is None else len(self.fingerprint_block)
        return (
            f"IdCard(card_type={self.card_type}, text_block={len(self.text_block)} bytes, "
            f"photo_block={len(self.photo_block)} bytes, fingerprint_block={fingerprint})"
        )

    def _convert_photo(self) -> Tuple[int, Optional[bytes]]:
        """(SDT_Wlt2BmpBuffer's result, BMP file or None)."""
        # The decoder reads a whole photo block, whatever length the card gave.
        wlt = self.photo_block.ljust(L.PHOTO_WLT_SIZE, b"\0")
        bmp = ctypes.create_string_buffer(L.PHOTO_BMP_SIZE)
        result: int = L.lib().SDT_Wlt2BmpBuffer(wlt, bmp, L.PHOTO_BMP_SIZE)
        return result, bmp.raw if result == L.PHOTO_OK else None

    def photo_bmp(self) -> Optional[bytes]:
        """The photo as a complete BMP file (102 x 126 pixels, 38862 bytes).

        None when the card has no photo or the decoder module (libwlt.so, next to the
        library) is not installed; ReaderError when the decoder refuses the photo.
        """
        if not self.photo_block:
            return None
        result, bmp = self._convert_photo()
        if result == L.PHOTO_ERR_MODULE:
            return None
        if bmp is None:
            raise ReaderError.of(Family.PHOTO, result, "decode photo")
        return bmp

    def to_json(self, indent: bool = True) -> str:
        """The library's JSON of the card, with the photo: as ``sdtcard read --json`` prints it
        (indented), or on one line as ``sdtcard watch --json`` does."""
        flags = L.JSON_PHOTO | (L.JSON_INDENT if indent else 0)
        out = ctypes.create_string_buffer(L.CARD_JSON_MAX_SIZE)
        length = ctypes.c_int()
        result = L.lib().SDT_CardToJson(
            ctypes.byref(self._card), flags, out, L.CARD_JSON_MAX_SIZE, ctypes.byref(length)
        )
        if result != L.TEXT_OK:
            raise ReaderError.of(Family.TEXT, result, "card as JSON")
        return out.raw[: length.value].decode("utf-8")

    def to_dict(self) -> Dict[str, Any]:
        """The library's JSON of the card as Python objects: its members under the JSON's
        names, dates as their ``{"card", "state", "iso"}`` objects, the photo in base64."""
        obj: Dict[str, Any] = json.loads(self.to_json(indent=False))
        return obj
