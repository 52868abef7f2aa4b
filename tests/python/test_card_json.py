# SPDX-License-Identifier: Apache-2.0
"""The card's JSON from the library: IdCard.to_json() against `sdtcard read --json` for the same
emulated card, both against the committed expected object of each sample card and against the
installed JSON Schema (with Debian's python3-jsonschema), with the library the tests were
pointed at (with or without the photo decoder beside it)."""
import base64
import json
import os
import pathlib

import jsonschema
import pytest
from conftest import sdtcard
from zuzarizez import CardType, IdCard, Reader

HAS_DECODER = os.environ["ZZ_TEST_HAS_DECODER"] == "1"
SOURCES = pathlib.Path(__file__).resolve().parents[2]
EXPECTED = SOURCES / "tests" / "card" / "expected"
SAMPLES = ["resident", "permit", "foreigner", "rare"]


@pytest.fixture(scope="module")
def schema():
    document = json.loads((SOURCES / "card" / "card.schema.json").read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(document)
    return jsonschema.Draft202012Validator(document)


@pytest.mark.parametrize("kind", SAMPLES)
def test_each_sample_card_gives_its_expected_object_within_the_schema(emulator, schema, kind):
    port = emulator("--card", kind).port
    tool = sdtcard("read", "--port", port, "--json", "--fingerprint")
    assert tool.returncode == 0, tool.stderr
    expected = (EXPECTED / f"{kind}.json").read_text(encoding="utf-8")
    got = json.loads(tool.stdout)
    schema.validate(got)
    if HAS_DECODER:
        # The stand-in decoder's picture instead of the error of a missing decoder.
        assert base64.b64decode(got.pop("photo"))[:2] == b"BM"
        reference = json.loads(expected)
        del reference["photo"], reference["photoError"]
        assert list(got) == list(reference) and got == reference
    else:
        assert tool.stdout == expected  # byte for byte


@pytest.mark.parametrize(
    "obj, where",
    [
        ({"schemaVersion": 2}, "schemaVersion"),
        ({"birthDate": {"card": "20230231", "state": "invalid", "iso": "2023-02-31"}}, "birthDate"),
        ({"sex": {"code": "1", "name": "male"}}, "sex"),
        ({"cardType": "passport"}, "cardType"),
        ({"nation": "01"}, "nation"),
    ],
    ids=["version", "made-up-iso", "code-without-chinese", "layout", "stray-member"],
)
def test_the_schema_refuses_what_the_library_never_gives(schema, obj, where):
    card = json.loads((EXPECTED / "resident.json").read_text(encoding="utf-8"))
    card.update(obj)
    with pytest.raises(jsonschema.ValidationError) as refused:
        schema.validate(card)
    assert where in str(refused.value)


@pytest.mark.parametrize("fingerprint", [False, True], ids=["base", "fingerprint"])
@pytest.mark.parametrize("kind", SAMPLES)
def test_json_is_the_tools_object(emulator, kind, fingerprint):
    port = emulator("--card", kind).port
    with Reader.open_serial(port) as reader:  # closed before the tool takes the port
        ours = reader.read(fingerprint=fingerprint).to_json()
    tool = sdtcard("read", "--port", port, "--json", *(["--fingerprint"] if fingerprint else []))
    assert tool.returncode == 0, tool.stderr
    expected, got = json.loads(tool.stdout), json.loads(ours)
    assert list(got) == list(expected)
    for member in expected:
        assert got[member] == expected[member], member
    assert ours + "\n" == tool.stdout  # the same text, too


def test_photo(emulator):
    with Reader.open_serial(emulator("--card", "resident").port) as reader:
        card = reader.read()
    bmp = card.photo_bmp()
    photo = json.loads(card.to_json())["photo"]
    if HAS_DECODER:
        assert bmp[:2] == b"BM" and len(bmp) == 38862
        assert base64.b64decode(photo) == bmp
    else:
        assert bmp is None and photo is None


def test_a_card_without_photo_has_neither_bmp_nor_photo_error():
    card = IdCard(b"\0" * 256, b"")
    assert card.photo_bmp() is None
    assert "photoError" not in json.loads(card.to_json())


@pytest.mark.parametrize(
    "text, card_type, character",
    [
        ("X".encode("utf-16-le").rjust(250, b"\0"), "unknown", "X"),  # no such layout
        (b"\0" * 249, "unknown", ""),  # too short to hold one
    ],
    ids=["unknown-type-character", "short-text-block"],
)
def test_text_blocks_of_no_layout(text, card_type, character):
    card = IdCard(text, b"")
    assert (card.card_type, card.type_character, dict(card.fields)) == (CardType.UNKNOWN, character, {})
    assert card.name is None and card.sex is None and card.valid_to is None
    obj = json.loads(card.to_json())
    assert (obj["cardType"], obj["cardTypeCharacter"]) == (card_type, character)
    assert list(obj) == ["schemaVersion", "cardType", "cardTypeCharacter", "photo", "blocks"]
