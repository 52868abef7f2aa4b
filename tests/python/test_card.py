# SPDX-License-Identifier: Apache-2.0
"""The typed card: for every sample card, each attribute against the committed JSON the
library gives for it; dates, the long-term state and codes the table does not list from
text blocks made for them; equality by the blocks."""
import datetime
import json
import pathlib

import pytest
from conftest import Emulator
from zuzarizez import CardDate, CardType, Code, DateState, IdCard, Reader, Sex

EXPECTED = pathlib.Path(__file__).resolve().parents[2] / "tests" / "card" / "expected"
SAMPLES = ["resident", "permit", "foreigner", "rare"]
ATTRIBUTES = [
    "name", "english_name", "chinese_name", "sex_code", "ethnic_group", "birth_date", "address", "id_number",
    "issuing_authority", "valid_from", "valid_to", "pass_number", "issue_count", "country", "permit_number",
    "issue_date", "permit_version", "authority_code",
]
NOT_FIELDS = {"schemaVersion", "cardType", "cardTypeCharacter", "photo", "photoError", "blocks"}


def snake(name):
    return "".join("_" + c.lower() if c.isupper() else c for c in name)


def typed(value):
    """What the attribute holds for a member of the JSON."""
    if isinstance(value, str):
        return value
    if "code" in value:
        return Code(value["code"], value["name"], value["nameZh"])
    day = None if value["iso"] is None else datetime.date.fromisoformat(value["iso"])
    return CardDate(value["card"], DateState(value["state"]), day)


def read(kind):
    e = Emulator("--card", kind)
    try:
        with Reader.open_serial(e.port) as reader:
            return reader.read(fingerprint=True)  # as the committed objects were made
    finally:
        e.stop()


@pytest.mark.parametrize("kind", SAMPLES)
def test_each_sample_card_has_the_fields_of_its_json(kind):
    expected = json.loads((EXPECTED / f"{kind}.json").read_text(encoding="utf-8"))
    card = read(kind)
    members = {snake(k): typed(v) for k, v in expected.items() if k not in NOT_FIELDS}
    members["sex_code"] = members.pop("sex")
    assert {a: getattr(card, a) for a in ATTRIBUTES} == {a: members.get(a) for a in ATTRIBUTES}
    assert card.card_type is CardType(expected["cardType"])
    assert card.sex is Sex(expected["sex"]["code"])
    assert list(card.fields) == [snake(k) for k in expected if k not in NOT_FIELDS]
    obj = card.to_dict()
    del obj["photo"], expected["photo"]  # with or without the decoder beside the library
    obj.pop("photoError", None), expected.pop("photoError", None)
    assert obj == expected


def test_dates_as_the_card_holds_them():
    resident = read("rare")
    assert resident.birth_date.date == datetime.date(1995, 2, 28)
    assert resident.valid_to == CardDate("长期", DateState.LONG_TERM, None) and resident.valid_to.long_term
    assert not resident.valid_from.long_term


def utf16(text, units):
    return text.encode("utf-16-le").ljust(2 * units, b"\0")


# The resident layout's units: name 15, sex 1, ethnic group 2, birth date 8, address 35, id 18,
# authority 15, valid from 8, valid to 8; the card-type character (a space) at byte 248.
def resident_text(sex="1", birth="19900101", valid_to="20400101"):
    block = (
        utf16("测试", 15) + utf16(sex, 1) + utf16("01", 2) + utf16(birth, 8) + utf16("示例", 35)
        + utf16("99999919900101000X", 18) + utf16("样本", 15) + utf16("20200101", 8) + utf16(valid_to, 8)
    )
    return block.ljust(248, b"\0") + utf16(" ", 1) + b"\0" * 6


@pytest.mark.parametrize(
    "birth, valid_to, birth_date, end",
    [
        ("20240229", "长期", CardDate("20240229", DateState.VALID, datetime.date(2024, 2, 29)),
         CardDate("长期", DateState.LONG_TERM, None)),
        ("20230229", "20230231", CardDate("20230229", DateState.INVALID, None),
         CardDate("20230231", DateState.INVALID, None)),
        ("长期", "00000000", CardDate("长期", DateState.INVALID, None), CardDate("00000000", DateState.INVALID, None)),
    ],
    ids=["leap-day-and-long-term", "no-such-day", "long-term-birth-and-zeros"],
)
def test_no_date_is_made_up_from_a_value_that_is_none(birth, valid_to, birth_date, end):
    card = IdCard(resident_text(birth=birth, valid_to=valid_to), b"")
    assert (card.birth_date, card.valid_to) == (birth_date, end)


def test_a_sex_code_the_table_does_not_list():
    card = IdCard(resident_text(sex="7"), b"")
    assert card.sex is None
    assert card.sex_code == Code("7", None, None)
    assert IdCard(resident_text(sex="9"), b"").sex is Sex.NOT_STATED


def test_cards_are_equal_by_their_blocks_and_hashable():
    text = resident_text()
    a, b, c = IdCard(text, b"x"), IdCard(text, b"x"), IdCard(resident_text(sex="2"), b"x")
    assert a == b and hash(a) == hash(b) and a != c
    assert c.sex is Sex.FEMALE
    assert "测试" not in repr(a)  # no holder data in logs
