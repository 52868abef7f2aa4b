# SPDX-License-Identifier: Apache-2.0
"""How long after the library's watcher an event reaches the Python code that waits for it,
through reader.cards() in a for loop and under asyncio's async for. The library's moment is
when SDT_WatcherNext returns with the event (a wrapper around the package's own function
notes the time); the face's, when the loop's body has the event. Cards are placed and taken
away by the emulator's commands on its standard input, each change waited for before the
next. Prints the figures as "figure | name | value | unit" and fails when the 95th
percentile of either form exceeds 2 ms.

usage: bench_python_events.py EMULATOR [CHANGES]  (an even number; 200 by default)
"""
import asyncio
import statistics
import subprocess
import sys
import time
from typing import Callable, List

import zuzarizez
from zuzarizez import _library as L

BOUND_MS = 2.0
POLL = 0.01


class Emulator:
    def __init__(self, program: str) -> None:
        self.process = subprocess.Popen(
            [program, "--until-stdin-closes", "--card", "none"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
        )
        self.port = self.process.stdout.readline().strip()

    def command(self, line: str) -> None:
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def close(self) -> None:
        self.process.stdin.close()
        self.process.wait(timeout=5)
        self.process.stdout.close()


def stamp_library_events() -> List[float]:
    """Times at which SDT_WatcherNext returned an event, from now on."""
    lib = L.lib()
    real = lib.SDT_WatcherNext
    stamps: List[float] = []

    def timed(*args: object) -> int:
        result: int = real(*args)
        if result == L.SW_SUCCESS:
            stamps.append(time.perf_counter())
        return result

    lib.SDT_WatcherNext = timed
    return stamps


def sync_delays(reader: zuzarizez.Reader, change: Callable[[int], None], count: int, stamps: List[float]) -> List[float]:
    delays = []
    with reader.cards(POLL) as events:
        for k in range(count):
            change(k)
            next(events)
            delays.append((time.perf_counter() - stamps[-1]) * 1e3)
    return delays


def async_delays(reader: zuzarizez.Reader, change: Callable[[int], None], count: int, stamps: List[float]) -> List[float]:
    async def run() -> List[float]:
        delays = []
        async with reader.cards(POLL) as events:
            for k in range(count):
                change(k)
                await events.__anext__()
                delays.append((time.perf_counter() - stamps[-1]) * 1e3)
        return delays
    return asyncio.run(run())


def percentile(values: List[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(p * len(ordered)))]


def main() -> int:
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    count += count % 2  # as many removals as placements: the field is empty for the next form
    emulator = Emulator(program)
    stamps = stamp_library_events()
    within = True
    try:
        with zuzarizez.Reader.open_serial(emulator.port) as reader:
            def change(k: int) -> None:
                emulator.command("place resident" if k % 2 == 0 else "remove")

            for form, measure in (("for", sync_delays), ("async for", async_delays)):
                delays = measure(reader, change, count, stamps)
                p95 = percentile(delays, 0.95)
                print(f"figure | event after the library's, Python {form} (median of {count}) | "
                      f"{statistics.median(delays):.3f} | ms", flush=True)
                print(f"figure | event after the library's, Python {form}, 95th percentile | {p95:.3f} | ms",
                      flush=True)
                within &= p95 <= BOUND_MS
    finally:
        emulator.close()
    print(f"events {'within' if within else 'later than'} {BOUND_MS} ms of the library's")
    return 0 if within else 1


if __name__ == "__main__":
    sys.exit(main())
