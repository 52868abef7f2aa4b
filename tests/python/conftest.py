# SPDX-License-Identifier: Apache-2.0
"""Fixtures of the Python package's tests: the reader emulator on a pty, changed while it runs
through its commands on standard input, and the sdtcard tool.

CTest passes the programs' paths in the environment, and points the package at the build's
library through ZUZARIZEZ_LIBRARY.
"""
import os
import select
import subprocess
import tempfile
from typing import Callable, Iterator

import pytest

EMULATOR = os.environ["ZZ_EMULATOR"]
SDTCARD = os.environ["ZZ_SDTCARD"]


def scaled(seconds: float) -> float:
    """A wait for a program of the build, stretched on a slower machine by ZZ_TIME_SCALE (a
    factor of at least 1, as tests/timing.h reads it; scripts/cross-test sets it)."""
    try:
        factor = float(os.environ.get("ZZ_TIME_SCALE", "1"))
    except ValueError:
        factor = 1.0
    return seconds * max(factor, 1.0)


class Emulator:
    """sdt-emulator serving one virtual reader; `port` is its pty (or the --link given)."""

    def __init__(self, *options: str) -> None:
        self.process = subprocess.Popen(
            [EMULATOR, "--until-stdin-closes", *options],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        self.port = self.process.stdout.readline().strip()
        if not self.port:
            self.stop()
            raise RuntimeError(f"sdt-emulator {' '.join(options)} printed no port")

    def command(self, line: str) -> str:
        """One command of the emulator's control language: place CARD, remove, unplug, plug, ...
        Returns once the emulator has said it carried it out, so that the test's next step
        meets the reader as changed."""
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stderr], [], [], scaled(10))
        if not ready:
            raise RuntimeError(f"sdt-emulator did not answer '{line}'")
        said = self.process.stderr.readline().strip()
        if "refused:" in said:
            raise RuntimeError(said)
        return said

    def stop(self) -> None:
        if self.process.stdin.closed:
            return
        self.process.stdin.close()
        try:
            self.process.wait(timeout=scaled(5))
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


@pytest.fixture
def emulator() -> Iterator[Callable[..., Emulator]]:
    """Starts emulators with the options given (`--card permit`, `--fault silence`); all are
    stopped at the end of the test."""
    started = []

    def start(*options: str) -> Emulator:
        started.append(Emulator(*options))
        return started[-1]

    yield start
    for e in started:
        e.stop()


@pytest.fixture
def linked(emulator: Callable[..., Emulator]) -> Iterator[Emulator]:
    """An emulator with an empty field behind a link in a private directory, which follows
    the pty through unplug and plug; stopped before the directory goes."""
    with tempfile.TemporaryDirectory() as directory:
        e = emulator("--card", "none", "--link", os.path.join(directory, "reader"))
        yield e
        e.stop()


def sdtcard(*args: str) -> subprocess.CompletedProcess:
    """Runs the tool to its end with its output captured."""
    return subprocess.run([SDTCARD, *args], capture_output=True, text=True, timeout=scaled(30))
