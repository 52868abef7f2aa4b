# SPDX-License-Identifier: Apache-2.0
"""A full card read through the Python package, whose Reader.read() gives the decoded card,
beside the same read through the C exports followed by SDT_DecodeCard (read_on_port, a
process of its own), each against an instant emulator of its own on a pty (a port takes
one handle), all in this run. The reads take turns, each in every place of a
step in turn, so a change of the machine's load weighs on all alike. The readers run on one
processor and the emulators on another (the last two this process may use): left to the
scheduler, where each process lands moves a side's figure by up to 10 %, which hides the
module's own cost. The C read without decoding and the three calls through ctypes are timed
beside them, for what the crossings and the decoding cost. Prints the figures as
"figure | name | value | unit" and fails when Reader.read() costs more than 1.10 times the
C read and decoding.

usage: bench_python_read.py EMULATOR READ_ON_PORT CARD_FILE [STEPS]
"""
import ctypes
import os
import statistics
import subprocess
import sys
import time

import zuzarizez
from zuzarizez import _library as L

WARMUP = 200
BUDGET = 1.10
CALLS = 10000


def figure(name: str, value: float, unit: str) -> None:
    print(f"figure | {name} | {value:.4f} | {unit}", flush=True)


def processors() -> tuple:
    """(readers' processor, emulators' processor): the last two allowed, one when that is all."""
    allowed = sorted(os.sched_getaffinity(0))
    return allowed[-1], allowed[-2] if len(allowed) > 1 else allowed[-1]


class Emulator:
    def __init__(self, program: str, card: str, processor: int) -> None:
        self.process = subprocess.Popen(
            [program, "--until-stdin-closes", "--card", card], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        os.sched_setaffinity(self.process.pid, {processor})
        self.port = self.process.stdout.readline().strip()

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait(timeout=5)
        self.process.stdout.close()


class CSide:
    """read_on_port on its port, asked one request a line."""

    def __init__(self, program: str, port: str) -> None:
        self.process = subprocess.Popen([program, port], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, request: str) -> float:
        self.process.stdin.write(request + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise SystemExit("the C side stopped")
        return float(answer)

    def close(self) -> None:
        self.process.stdin.close()
        if self.process.wait(timeout=5) != 0:
            raise SystemExit("the C side failed")
        self.process.stdout.close()


def three_calls() -> ctypes.CDLL:
    """The library as the package loaded it, with the C read's three exports declared."""
    lib = ctypes.CDLL(L.lib()._name)
    uint_p = ctypes.POINTER(ctypes.c_uint)
    for name, arguments in (
        ("SDT_StartFindIDCard", [ctypes.c_void_p, ctypes.c_char_p]),
        ("SDT_SelectIDCard", [ctypes.c_void_p, ctypes.c_char_p]),
        ("SDT_ReadBaseMsg", [ctypes.c_void_p, ctypes.c_char_p, uint_p, ctypes.c_char_p, uint_p]),
    ):
        getattr(lib, name).argtypes = arguments
    return lib


def ctypes_read(lib: ctypes.CDLL, handle: int, text, photo, lengths) -> float:
    """The C read's three calls through ctypes, in microseconds: three crossings into the
    library where Reader.read() makes one."""
    t0 = time.perf_counter()
    ok = lib.SDT_StartFindIDCard(handle, None) == L.SW_CARD_FOUND
    ok &= lib.SDT_SelectIDCard(handle, None) == L.SW_SUCCESS
    ok &= lib.SDT_ReadBaseMsg(handle, text, ctypes.byref(lengths[0]), photo, ctypes.byref(lengths[1])) == 0x90
    elapsed = (time.perf_counter() - t0) * 1e6
    if not ok:
        raise SystemExit("a ctypes read failed")
    return elapsed


def api_read(reader: zuzarizez.Reader) -> float:
    """Reader.read(), which decodes the card, and one of its fields (each is unpacked when
    first read), in microseconds."""
    t0 = time.perf_counter()
    number = reader.read().id_number
    elapsed = (time.perf_counter() - t0) * 1e6
    if number is None:
        raise SystemExit("Reader.read() decoded no fields")
    return elapsed


def python_call_us() -> float:
    """A call the guard refuses at once: the cost of crossing into the library and back."""
    batches = []
    for _ in range(21):
        t0 = time.perf_counter()
        for _ in range(CALLS):
            L.lib().SDT_GetSAMStatus(None)
        batches.append((time.perf_counter() - t0) * 1e6 / CALLS)
    return statistics.median(batches)


def main() -> int:
    emulator_program, c_program, card = sys.argv[1:4]
    steps = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
    readers_on, emulators_on = processors()
    os.sched_setaffinity(0, {readers_on})  # the C side started below inherits it
    emulators = [Emulator(emulator_program, card, emulators_on) for _ in range(3)]
    try:
        c = CSide(c_program, emulators[0].port)
        handle = L.lib().SDT_OpenDevice2(None, emulators[1].port.encode(), 115200)
        reader = zuzarizez.Reader.open_serial(emulators[2].port)
        text, photo = ctypes.create_string_buffer(L.BLOCK_MAX_SIZE), ctypes.create_string_buffer(L.BLOCK_MAX_SIZE)
        lengths = (ctypes.c_uint(), ctypes.c_uint())
        lib = three_calls()
        reads = [
            lambda: c.ask("read"),
            lambda: c.ask("decoded"),
            lambda: ctypes_read(lib, handle, text, photo, lengths),
            lambda: api_read(reader),
        ]
        us = [[] for _ in reads]
        for step in range(-WARMUP, steps):
            for k in range(len(reads)):  # each read takes each place in turn
                which = (step % len(reads) + k) % len(reads)
                t = reads[which]()
                if step >= 0:
                    us[which].append(t)
        c_call_us = statistics.median(c.ask("call") for _ in range(21))
        reader.close()
        L.lib().SDT_CloseDevice(handle)
        c.close()
    finally:
        for e in emulators:
            e.close()
    c_ms, c_decoded_ms, ctypes_ms, api_ms = (statistics.median(u) / 1e3 for u in us)
    call_us = python_call_us()
    print(f"readers on processor {readers_on}, emulators on processor {emulators_on}")
    figure(f"card read, C exports (pty, instant emulator, median of {steps})", c_ms, "ms")
    figure("card read and SDT_DecodeCard, C exports", c_decoded_ms, "ms")
    figure("card read, Python ctypes calls (no decoding)", ctypes_ms, "ms")
    figure("card read, Python Reader.read() with the decoded card and a field of it", api_ms, "ms")
    figure("Python ctypes read / C read", ctypes_ms / c_ms, "ratio")
    figure("Python Reader.read() / C read and decoding", api_ms / c_decoded_ms, "ratio")
    figure("C export call refused by the guard", c_call_us, "us")
    figure("Python ctypes call refused by the guard", call_us, "us")
    figure("overhead per ctypes call", call_us - c_call_us, "us")
    within = api_ms <= BUDGET * c_decoded_ms
    print(f"Reader.read() {'within' if within else 'costs more than'} {BUDGET} x the C read and decoding")
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
