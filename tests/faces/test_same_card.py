# SPDX-License-Identifier: Apache-2.0
"""The same card through the three faces: `sdtcard read --json`, Java's IdCard.toJson() and
Python's IdCard.to_json() give one JSON text, byte for byte, for every sample card read from
one emulated reader (the photo decoded by the stand-in decoder beside the library, which all
three load). The emulator and the tool are run as the Python tests' conftest runs them."""
import json
import os
import pathlib
import subprocess

import pytest
from conftest import Emulator, scaled, sdtcard
from zuzarizez import Reader

CARDS = pathlib.Path(os.environ["ZZ_CARDS"])
SAMPLES = sorted(p.stem for p in CARDS.glob("*.card"))


@pytest.fixture(scope="module")
def readers():
    """One emulator per sample card, by name (the conftest's fixture is per test)."""
    started = {kind: Emulator("--card", kind) for kind in SAMPLES}
    yield {kind: e.port for kind, e in started.items()}
    for e in started.values():
        e.stop()


@pytest.fixture(scope="module")
def java_json(readers):
    """Each card as Java gives it, from one virtual machine that reads every reader in turn."""
    ports = [readers[kind] for kind in SAMPLES]
    java = subprocess.run(
        [os.environ["ZZ_JAVA"], "-XX:-UsePerfData", f"-Dzuzarizez.library={os.environ['ZUZARIZEZ_LIBRARY']}",
         "-cp", os.environ["ZZ_ZORAVE_JAR"], str(pathlib.Path(__file__).with_name("SameCard.java")), *ports],
        capture_output=True, timeout=scaled(120),
    )
    assert java.returncode == 0, java.stderr.decode(errors="replace")
    texts = java.stdout.split(b"\0")
    assert texts[-1] == b"" and len(texts) == len(ports) + 1, java.stdout
    return dict(zip(SAMPLES, texts))


def test_the_samples_are_the_cards_of_every_layout():
    assert {"resident", "permit", "foreigner", "rare"} <= set(SAMPLES)


@pytest.mark.parametrize("kind", SAMPLES)
def test_tool_java_and_python_give_one_json_text(readers, java_json, kind):
    port = readers[kind]
    with Reader.open_serial(port) as reader:  # closed before the tool takes the port
        python = reader.read().to_json().encode("utf-8")
    tool = sdtcard("read", "--port", port, "--json")
    assert tool.returncode == 0, tool.stderr
    card = json.loads(python)
    assert card["photo"] is not None, "the decoder beside the library was not loaded"
    assert card["cardType"] != "unknown"
    assert tool.stdout.encode("utf-8") == python + b"\n"
    assert java_json[kind] == python
