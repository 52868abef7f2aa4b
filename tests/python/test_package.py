# SPDX-License-Identifier: Apache-2.0
"""The package as its users get it: importable without the library, typed (mypy --strict,
Debian's mypy), and a wheel that installs into a virtual environment and reads a card
there with the system's library (here the build's, through ZUZARIZEZ_LIBRARY), offline."""
import email.parser
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import textwrap
import zipfile

import pytest
import zuzarizez
from conftest import scaled

PACKAGE = pathlib.Path(zuzarizez.__file__).resolve().parent
PROJECT = PACKAGE.parent
RUN = {"capture_output": True, "text": True, "timeout": scaled(120)}


@pytest.fixture
def scratch():
    with tempfile.TemporaryDirectory() as directory:
        yield pathlib.Path(directory)


def python(*args, env=None, executable=sys.executable):
    environment = {**os.environ, **(env or {})}
    return subprocess.run([executable, *args], env=environment, **RUN)


def test_imports_without_the_library_and_says_so_at_first_use(scratch):
    missing = scratch / "libzuzarizez.so.1"
    script = textwrap.dedent(
        """
        import zuzarizez
        print(zuzarizez.__version__)
        for attempt in range(2):  # not loaded, not remembered as failed
            try:
                zuzarizez.Reader.open_serial("/dev/ttyS0")
            except zuzarizez.LibraryNotFoundError as e:
                assert isinstance(e, ImportError)
                print(e)
        """
    )
    run = python("-c", script, env={"ZUZARIZEZ_LIBRARY": str(missing)})
    assert run.returncode == 0, run.stderr
    version, *errors = run.stdout.splitlines()
    assert version == zuzarizez.__version__
    assert len(errors) == 2 and errors[0] == errors[1]
    assert errors[0].startswith(f"zuzarizez: cannot load the library ({missing}: ")
    assert errors[0].endswith("; ZUZARIZEZ_LIBRARY may name its file")


def test_library_version_is_the_projects():
    assert zuzarizez.library_version() == os.environ["ZZ_PROJECT_VERSION"]


USER_CODE = """
import asyncio
from typing import Optional
import datetime
from zuzarizez import CardPlaced, Reader, ReaderError, Sex

def birth(reader: Reader) -> Optional[datetime.date]:
    card = reader.read()
    sex: Optional[Sex] = card.sex
    return None if card.birth_date is None else card.birth_date.date

async def first(reader: Reader) -> str:
    async for event in reader.cards():
        if isinstance(event, CardPlaced):
            return event.card.to_json()
    return ""

def wrong(reader: Reader) -> int:
    return reader.read().valid_to  # not an int
"""


def test_mypy_strict_passes_on_the_package_and_sees_its_types_from_outside(scratch):
    package = python("-m", "mypy", "--strict", "--cache-dir=/dev/null", str(PACKAGE))
    assert package.returncode == 0, package.stdout + package.stderr
    user = scratch / "user.py"
    user.write_text(USER_CODE, encoding="utf-8")
    # As a program using the package would be checked: through py.typed, from its path.
    run = python("-m", "mypy", "--strict", "--cache-dir=/dev/null", str(user), env={"MYPYPATH": str(PROJECT)})
    assert run.returncode == 1
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "user.py:19:" in errors[0] and "CardDate" in errors[0], run.stdout


def test_wheel_installs_into_a_virtual_environment_and_reads_a_card(scratch, emulator):
    source = scratch / "source"
    # A copy: building writes its build/ and egg-info beside the sources.
    shutil.copytree(PROJECT, source, ignore=shutil.ignore_patterns("__pycache__", "build", "*.egg-info"))
    built = python("-m", "build", "--no-isolation", "--wheel", "--outdir", str(scratch / "dist"), str(source))
    assert built.returncode == 0, built.stdout + built.stderr
    (wheel,) = (scratch / "dist").glob("zuzarizez-*-py3-none-any.whl")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        info = next(n for n in names if n.endswith(".dist-info/METADATA"))
        metadata = email.parser.Parser().parsestr(archive.read(info).decode("utf-8"))
    assert "zuzarizez/py.typed" in names and "zuzarizez/events.py" in names
    assert not [n for n in names if ".so" in n]  # the system's library, not a copy
    assert any(n.endswith(".dist-info/LICENSE") for n in names)
    assert metadata["Version"] == zuzarizez.__version__ and metadata["License"] == "Apache-2.0"
    assert metadata["Requires-Python"] == ">=3.9"
    assert "Typing :: Typed" in metadata.get_all("Classifier")
    assert metadata["Description-Content-Type"] == "text/markdown"
    assert "Why the wheel carries no native library" in metadata.get_payload()

    venv = scratch / "venv"
    assert python("-m", "venv", str(venv)).returncode == 0
    inside = str(venv / "bin" / "python")
    offline = {"PIP_NO_INDEX": "1", "PIP_DISABLE_PIP_VERSION_CHECK": "1", "PYTHONPATH": ""}
    installed = python("-m", "pip", "install", "--no-deps", str(wheel), env=offline, executable=inside)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    port = emulator("--card", "permit").port
    script = "import sys, zuzarizez; print(zuzarizez.__file__); print(zuzarizez.Reader.open_serial(sys.argv[1]).read().pass_number)"
    run = python("-c", script, port, env={"PYTHONPATH": ""}, executable=inside)
    assert run.returncode == 0, run.stderr
    where, number = run.stdout.splitlines()
    assert where.startswith(str(venv)) and number == "H99999999"
