"""A card as the one JSON object `sdtcard read --json` prints: the tool's names and order,
codes with their names, dates with their ISO form."""
from typing import Optional

from . import _code_tables as tables
from ._library import PHOTO_OK, result_text
from .errors import Family

# Per layout, the JSON members in the tool's order: (JSON name, field, kind, code table).
_TEXT, _CODE, _DATE = "text", "code", "date"
_MEMBERS = {
    "resident": (
        ("name", "name", _TEXT, None),
        ("sex", "sex", _CODE, tables.SEXES),
        ("ethnicGroup", "nation", _CODE, tables.ETHNIC_GROUPS),
        ("birthDate", "birth_date", _DATE, None),
        ("address", "address", _TEXT, None),
        ("idNumber", "id_number", _TEXT, None),
        ("issuingAuthority", "authority", _TEXT, None),
        ("validFrom", "valid_from", _DATE, None),
        ("validTo", "valid_to", _DATE, None),
    ),
    "permit": (
        ("name", "name", _TEXT, None),
        ("sex", "sex", _CODE, tables.SEXES),
        ("birthDate", "birth_date", _DATE, None),
        ("address", "address", _TEXT, None),
        ("idNumber", "id_number", _TEXT, None),
        ("issuingAuthority", "authority", _TEXT, None),
        ("validFrom", "valid_from", _DATE, None),
        ("validTo", "valid_to", _DATE, None),
        ("passNumber", "pass_number", _TEXT, None),
        ("issueCount", "issue_count", _TEXT, None),
    ),
    "foreigner": (
        ("englishName", "english_name", _TEXT, None),
        ("chineseName", "chinese_name", _TEXT, None),
        ("sex", "sex", _CODE, tables.SEXES),
        ("birthDate", "birth_date", _DATE, None),
        ("country", "country", _CODE, tables.COUNTRIES),
        ("permitNumber", "permit_number", _TEXT, None),
        ("issueDate", "issue_date", _DATE, None),
        ("validTo", "valid_to", _DATE, None),
        ("permitVersion", "version", _TEXT, None),
        ("authorityCode", "authority_code", _TEXT, None),
    ),
}


def iso_date(value: str) -> Optional[str]:
    """YYYYMMDD as YYYY-MM-DD; None for anything else (a card's "no end" text, blanks)."""
    if len(value) != 8 or any(c not in "0123456789" for c in value):
        return None
    month, day = int(value[4:6]), int(value[6:8])
    if not (1 <= month <= 12 and 1 <= day <= 31):
        return None
    return f"{value[:4]}-{value[4:6]}-{value[6:]}"


def json_object(card, photo: Optional[tuple]) -> dict:
    """The tool's object for an IdCard; photo: (SDT_Wlt2BmpBuffer's result, base64 BMP or
    None), None when the card has no photo block."""
    kind = card.card_type.value if card.card_type is not None else "unknown"
    obj = {"cardType": kind, "cardTypeCharacter": card.type_character}
    for member, field, what, table in _MEMBERS.get(kind, ()):
        value = card.fields[field]
        if what == _CODE:
            obj[member] = {"code": value, "name": table.get(value)}
        elif what == _DATE:
            obj[member] = {"card": value, "iso": iso_date(value)}
        else:
            obj[member] = value
    obj["photo"] = photo[1] if photo is not None else None
    if photo is not None and photo[0] != PHOTO_OK:
        obj["photoError"] = result_text(Family.PHOTO, photo[0])
    obj["blocks"] = {"text": len(card.text_block), "photo": len(card.photo_block)}
    if card.fingerprint_block is not None:
        obj["blocks"]["fingerprint"] = len(card.fingerprint_block)
    return obj
