"""One card as read: its layout, its text fields and its raw blocks."""
import ctypes
import dataclasses
import enum
import functools
import re
import types
from typing import Mapping, NamedTuple, Optional

from . import _library as L
from .errors import Family, ReaderError


class CardType(enum.Enum):
    """The three layouts of a card's text block, told by its card-type character."""

    RESIDENT = "resident"  #: resident identity card (card-type character a space, or none)
    PERMIT = "permit"  #: Hong Kong, Macau and Taiwan residence permit ("J")
    FOREIGNER = "foreigner"  #: foreigner's permanent residence permit ("I" or "Y")


_LAYOUTS = {1: CardType.RESIDENT, 2: CardType.PERMIT, 3: CardType.FOREIGNER}


def _snake(name: str) -> str:
    """The library's field name in Python's spelling: issuingAuthority -> issuing_authority."""
    return re.sub(r"(?<!^)(?=[A-Z])", "_", name).lower()


def _decode_card(text: bytes, photo: bytes, fingerprint: Optional[bytes]) -> L.Card:
    """The library's decoded card of the blocks."""
    card = L.Card()
    fp_len = 0 if fingerprint is None else len(fingerprint)
    result = L.lib.SDT_DecodeCard(text, len(text), photo or None, len(photo), fingerprint, fp_len, ctypes.byref(card))
    if result != L.TEXT_OK:
        raise ReaderError.of(Family.TEXT, result, "decode card")
    return card


def _decode_text(card: L.Card) -> tuple:
    """(card type or None, card-type character, trimmed fields, raw fields) of a decoded card."""
    fields, raw = {}, {}
    for k in range(card.fieldCount):
        f = card.fields[card.order[k]]
        name = _snake(f.name.decode("ascii"))
        fields[name] = f.value.decode("utf-8")
        raw[name] = f.raw.decode("utf-8")
    return _LAYOUTS.get(card.layout), card.typeCharacter.decode("utf-8"), fields, raw


class _Decoded(NamedTuple):
    card: L.Card
    card_type: Optional[CardType]
    type_character: str
    fields: Mapping[str, str]
    raw_fields: Mapping[str, str]


@dataclasses.dataclass(frozen=True, repr=False)
class IdCard:
    """A card as read: its raw blocks and, decoded from the text block when first asked for,
    its layout and fields (so that a read costs no more than the library's).

    ``fields`` holds the layout's fields in the card's order, under the library's names (those
    of the JSON, in snake_case), spaces of the padding trimmed; ``raw_fields`` the same exactly
    as the card holds them. Codes and dates are as on the card (dates YYYYMMDD); their names
    and checked dates are in ``to_json()``. Field names by layout:

    - RESIDENT: name, sex, ethnic_group, birth_date, address, id_number, issuing_authority,
      valid_from, valid_to
    - PERMIT: name, sex, birth_date, address, id_number, issuing_authority, valid_from,
      valid_to, pass_number, issue_count
    - FOREIGNER: english_name, chinese_name, sex, birth_date, country, permit_number,
      issue_date, valid_to, permit_version, authority_code

    ``card_type`` is None, and the fields are empty, when the card-type character names
    none of the three layouts or the text block is too short to hold one.
    """

    text_block: bytes  #: UCS-2 little-endian text, usually 256 bytes
    photo_block: bytes  #: the compressed photo, usually 1024 bytes
    fingerprint_block: Optional[bytes] = None  #: None when the read did not ask for it

    @functools.cached_property
    def _decoded(self) -> _Decoded:
        # Two threads decoding at once get equal results: no lock needed.
        card = _decode_card(self.text_block, self.photo_block, self.fingerprint_block)
        card_type, character, trimmed, raw = _decode_text(card)
        return _Decoded(card, card_type, character, types.MappingProxyType(trimmed), types.MappingProxyType(raw))

    @property
    def card_type(self) -> Optional[CardType]:
        """The layout of the text block."""
        return self._decoded.card_type

    @property
    def type_character(self) -> str:
        """The card-type character as on the card ("" when the block is too short)."""
        return self._decoded.type_character

    @property
    def fields(self) -> Mapping[str, str]:
        """The layout's fields, padding trimmed; read-only."""
        return self._decoded.fields

    @property
    def raw_fields(self) -> Mapping[str, str]:
        """The layout's fields exactly as the card holds them; read-only."""
        return self._decoded.raw_fields

    def __repr__(self) -> str:
        # Block sizes, not the holder's data: cards end up in logs.
        fingerprint = None if self.fingerprint_block is None else len(self.fingerprint_block)
        return (
            f"IdCard(card_type={self.card_type}, text_block={len(self.text_block)} bytes, "
            f"photo_block={len(self.photo_block)} bytes, fingerprint_block={fingerprint})"
        )

    def _convert_photo(self) -> tuple:
        """(SDT_Wlt2BmpBuffer's result, BMP file or None)."""
        # The decoder reads a whole photo block, whatever length the card gave.
        wlt = self.photo_block.ljust(L.PHOTO_WLT_SIZE, b"\0")
        bmp = ctypes.create_string_buffer(L.PHOTO_BMP_SIZE)
        result = L.lib.SDT_Wlt2BmpBuffer(wlt, bmp, L.PHOTO_BMP_SIZE)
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
        result = L.lib.SDT_CardToJson(
            ctypes.byref(self._decoded.card), flags, out, L.CARD_JSON_MAX_SIZE, ctypes.byref(length)
        )
        if result != L.TEXT_OK:
            raise ReaderError.of(Family.TEXT, result, "card as JSON")
        return out.raw[: length.value].decode("utf-8")
