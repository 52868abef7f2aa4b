# SPDX-License-Identifier: Apache-2.0
"""The same card through the three faces, for every sample card read from one emulated
reader (the photo decoded by the stand-in decoder beside the library, which all three load):

- `sdtcard read --json`, Java's IdCard.toJson() and Python's IdCard.to_json() give one JSON
  text, byte for byte;
- read with the fingerprint block, the values each face gives through its own typed API
  (Python's attributes, Java's accessors, the tool's text and its --out blocks) agree.

The emulator and the tool are run as the Python tests' conftest runs them."""
import hashlib
import json
import os
import pathlib
import re
import subprocess
import tempfile
from typing import Dict, Optional

import pytest
from conftest import Emulator, scaled, sdtcard
from zuzarizez import CardDate, Code, IdCard, Reader

CARDS = pathlib.Path(os.environ["ZZ_CARDS"])
SAMPLES = sorted(p.stem for p in CARDS.glob("*.card"))

# A card's values by key: "cardType", "order" (the fields' names in the card's order), a
# text field by its JSON name, a code's "<name>.code", ".en" and ".zh", a date's
# "<name>.card", ".state" and ".iso", the blocks' "text", "photo" and "fingerprint" as
# length:sha256. A face leaves out a key its API does not offer; None is a value offered
# empty.
Values = Dict[str, Optional[str]]


def camel(name: str) -> str:
    head, *rest = name.split("_")
    return head + "".join(part.title() for part in rest)


def digest(block: bytes) -> str:
    return f"{len(block)}:{hashlib.sha256(block).hexdigest()}"


def python_values(card: IdCard) -> Values:
    values: Values = {"cardType": card.card_type.name, "typeCharacter": card.type_character,
                      "order": ",".join(camel(n) for n in card.fields)}
    for attribute in card.fields:
        name = camel(attribute)
        value = card.sex_code if attribute == "sex" else getattr(card, attribute)
        if isinstance(value, Code):
            values.update({f"{name}.code": value.code, f"{name}.en": value.name, f"{name}.zh": value.name_zh})
        elif isinstance(value, CardDate):
            iso = None if value.date is None else value.date.isoformat()
            values.update({f"{name}.card": value.card, f"{name}.state": value.state.name, f"{name}.iso": iso})
        else:
            values[name] = value or None  # a blank field: "" here, empty in Java
    if card.sex_code is not None:
        values["sex"] = None if card.sex is None else card.sex.name
        del values["sex.zh"]  # no other face gives it
    assert card.fingerprint_block is not None, "read without the fingerprint block"
    blocks = {"text": card.text_block, "photo": card.photo_block, "fingerprint": card.fingerprint_block}
    values.update({name: digest(block) for name, block in blocks.items()})
    return values


def java_values(text: bytes) -> Values:
    values: Values = {}
    for line in text.decode("utf-8").splitlines():
        key, tab, value = line.partition("\t")
        values[key] = value if tab else None
    return values


# The tool's text: its label of each field, and the words of each layout.
TOOL_FIELDS = {
    "name": "name", "name (English)": "englishName", "name (Chinese)": "chineseName", "sex": "sex",
    "ethnic group": "ethnicGroup", "date of birth": "birthDate", "address": "address", "id number": "idNumber",
    "issued by": "issuingAuthority", "valid from": "validFrom", "valid to": "validTo", "pass number": "passNumber",
    "issue count": "issueCount", "country": "country", "permit number": "permitNumber", "issued": "issueDate",
    "permit version": "permitVersion", "authority code": "authorityCode",
}
TOOL_LAYOUTS = {"resident identity card": "RESIDENT", "Hong Kong/Macau/Taiwan residence permit": "PERMIT",
                "foreigner's permanent residence permit": "FOREIGNER", "unknown card type": "UNKNOWN"}
CODES = {"sex", "ethnicGroup", "country"}
DATES = {"birthDate", "validFrom", "validTo", "issueDate"}


def tool_values(port: str) -> Values:
    """`sdtcard read --fingerprint --out DIR`: the fields as its text shows them (a code as
    "English (code)", a date that is a day in ISO form, any other as on the card), the
    blocks as it wrote them."""
    with tempfile.TemporaryDirectory() as out:
        tool = sdtcard("read", "--port", port, "--fingerprint", "--out", out)
        assert tool.returncode == 0, tool.stderr
        files = {"text": "text.bin", "photo": "photo.wlt", "fingerprint": "fingerprint.bin"}
        values: Values = {name: digest((pathlib.Path(out) / file).read_bytes()) for name, file in files.items()}
    order = []
    for line in tool.stdout.splitlines():
        label, value = line[:16].rstrip(), line[17:]
        if label == "card type":
            layout, character = re.fullmatch(r"(.*) \('(.*)'\)", value).groups()
            values.update(cardType=TOOL_LAYOUTS[layout], typeCharacter=character)
        elif label in TOOL_FIELDS:
            name = TOOL_FIELDS[label]
            order.append(name)
            if name in CODES:
                shown, code = re.fullmatch(r"(.*) \((.*)\)", value).groups()
                listed = code != "not in the code table"
                values.update({f"{name}.code": code if listed else shown, f"{name}.en": shown if listed else None})
            elif name in DATES and re.fullmatch(r"\d{4}-\d\d-\d\d", value):
                values.update({f"{name}.iso": value, f"{name}.state": "VALID"})
            elif name in DATES:
                values[f"{name}.card"] = value
            else:
                values[name] = value or None
    values["order"] = ",".join(order)
    return values


@pytest.fixture(scope="module")
def readers():
    """One emulator per sample card, by name (the conftest's fixture is per test)."""
    started = {kind: Emulator("--card", kind) for kind in SAMPLES}
    yield {kind: e.port for kind, e in started.items()}
    for e in started.values():
        e.stop()


@pytest.fixture(scope="module")
def java(readers):
    """Each card as Java gives it, (JSON text, values), from one virtual machine that reads
    every reader in turn."""
    ports = [readers[kind] for kind in SAMPLES]
    run = subprocess.run(
        [os.environ["ZZ_JAVA"], "-XX:-UsePerfData", f"-Dzuzarizez.library={os.environ['ZUZARIZEZ_LIBRARY']}",
         "-cp", os.environ["ZZ_ZORAVE_JAR"], str(pathlib.Path(__file__).with_name("SameCard.java")), *ports],
        capture_output=True, timeout=scaled(120),
    )
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    texts = run.stdout.split(b"\0")
    assert texts[-1] == b"" and len(texts) == 2 * len(ports) + 1, run.stdout
    return {kind: (texts[2 * k], java_values(texts[2 * k + 1])) for k, kind in enumerate(SAMPLES)}


def test_the_samples_are_the_cards_of_every_layout():
    assert {"resident", "permit", "foreigner", "rare"} <= set(SAMPLES)


@pytest.mark.parametrize("kind", SAMPLES)
def test_tool_java_and_python_give_one_json_text(readers, java, kind):
    port = readers[kind]
    with Reader.open_serial(port) as reader:  # closed before the tool takes the port
        python = reader.read().to_json().encode("utf-8")
    tool = sdtcard("read", "--port", port, "--json")
    assert tool.returncode == 0, tool.stderr
    card = json.loads(python)
    assert card["photo"] is not None, "the decoder beside the library was not loaded"
    assert card["cardType"] != "unknown"
    assert tool.stdout.encode("utf-8") == python + b"\n"
    assert java[kind][0] == python


@pytest.mark.parametrize("kind", SAMPLES)
def test_tool_java_and_python_give_the_same_field_values(readers, java, kind):
    with Reader.open_serial(readers[kind]) as reader:
        python = python_values(reader.read(fingerprint=True))
    faces = {"python": python, "java": java[kind][1], "tool": tool_values(readers[kind])}
    assert len(python["order"].split(",")) >= 9, python["order"]
    differing, alone = {}, []
    for key in sorted(set().union(*faces.values())):
        given = {face: values[key] for face, values in faces.items() if key in values}
        if len(given) < 2:
            alone.append(f"{key} {given}")  # compared with nothing
        elif len(set(given.values())) > 1:
            differing[key] = given
    assert not differing
    assert not alone
