"""One card as read: its layout, its text fields and its raw blocks."""
import base64
import ctypes
import dataclasses
import enum
import functools
import json
import types
from typing import Mapping, NamedTuple, Optional

from . import _library as L
from .card_json import json_object
from .errors import Family, ReaderError


class CardType(enum.Enum):
    """The three layouts of a card's text block, told by its card-type character."""

    RESIDENT = "resident"  #: resident identity card (card-type character a space, or none)
    PERMIT = "permit"  #: Hong Kong, Macau and Taiwan residence permit ("J")
    FOREIGNER = "foreigner"  #: foreigner's permanent residence permit ("I" or "Y")


_TYPE_CHARACTERS = {
    "": CardType.RESIDENT,
    " ": CardType.RESIDENT,
    "J": CardType.PERMIT,
    "I": CardType.FOREIGNER,
    "Y": CardType.FOREIGNER,
}

# Per layout: the library's decoder, the C structure it fills and its fields.
_DECODERS = {
    CardType.RESIDENT: ("SDT_DecodeCNText", L.CNText, L.RESIDENT_LAYOUT),
    CardType.PERMIT: ("SDT_DecodeGATText", L.GATText, L.PERMIT_LAYOUT),
    CardType.FOREIGNER: ("SDT_DecodePRPText", L.PRPText, L.FOREIGNER_LAYOUT),
}


def _utf8(raw: bytes) -> str:
    # The library gives valid UTF-8 only, a lone surrogate of the card as U+FFFD.
    return raw.decode("utf-8")


def _decode_text(text: bytes) -> tuple:
    """(card type or None, card-type character, raw fields) of a text block."""
    character = ctypes.create_string_buffer(4)
    if L.lib.SDT_DecodeCardType(text, len(text), character) != L.TEXT_OK:
        return None, "", {}
    type_character = _utf8(character.value)
    card_type = _TYPE_CHARACTERS.get(type_character)
    if card_type is None:
        return None, type_character, {}
    function, structure, layout = _DECODERS[card_type]
    out = structure()
    if getattr(L.lib, function)(text, len(text), ctypes.byref(out)) != L.TEXT_OK:
        return None, type_character, {}
    return card_type, type_character, {name: _utf8(getattr(out, name)) for name, _ in layout}


class _Decoded(NamedTuple):
    card_type: Optional[CardType]
    type_character: str
    fields: Mapping[str, str]
    raw_fields: Mapping[str, str]


@dataclasses.dataclass(frozen=True, repr=False)
class IdCard:
    """A card as read: its raw blocks and, decoded from the text block when first asked for,
    its layout and fields (so that a read costs no more than the library's).

    ``fields`` holds the layout's fields by name in the card's order, spaces of the padding
    trimmed; ``raw_fields`` the same exactly as the card holds them. Codes and dates are
    as on the card (dates YYYYMMDD). Field names by layout:

    - RESIDENT: name, sex, nation, birth_date, address, id_number, authority, valid_from, valid_to
    - PERMIT: name, sex, birth_date, address, id_number, authority, valid_from, valid_to,
      pass_number, issue_count
    - FOREIGNER: english_name, sex, permit_number, country, chinese_name, issue_date, valid_to,
      birth_date, version, authority_code, card_type

    ``card_type`` is None, and the fields are empty, when the card-type character names
    none of the three layouts or the text block is too short to hold one.
    """

    text_block: bytes  #: UCS-2 little-endian text, usually 256 bytes
    photo_block: bytes  #: the compressed photo, usually 1024 bytes
    fingerprint_block: Optional[bytes] = None  #: None when the read did not ask for it

    @functools.cached_property
    def _decoded(self) -> _Decoded:
        # Two threads decoding at once get equal results: no lock needed.
        card_type, character, raw = _decode_text(self.text_block)
        trimmed = {k: v.strip(" ") for k, v in raw.items()}
        return _Decoded(card_type, character, types.MappingProxyType(trimmed), types.MappingProxyType(raw))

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

    def to_json(self) -> str:
        """The card as the JSON object ``sdtcard read --json`` prints for it, in its layout."""
        photo = None
        if self.photo_block:
            result, bmp = self._convert_photo()
            photo = (result, None if bmp is None else base64.b64encode(bmp).decode("ascii"))
        obj = json_object(self, photo)
        return json.dumps(obj, indent=2, ensure_ascii=False)
