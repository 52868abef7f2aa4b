# SPDX-License-Identifier: Apache-2.0
"""Two readers on two threads: the library's calls run outside the interpreter lock."""
import threading
import time

from zuzarizez import CardType, Reader, ReaderError


def run_on_threads(*calls):
    """Runs each call on a thread of its own; their results (or exceptions) and the time taken."""
    results = [None] * len(calls)

    def run(k):
        try:
            results[k] = calls[k]()
        except ReaderError as e:
            results[k] = e

    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(calls))]
    started = time.monotonic()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return results, time.monotonic() - started


def test_two_silent_readers_wait_side_by_side(emulator):
    # Each search waits 1 s for a reply that never comes: one after the other would take 2 s.
    with Reader.open_serial(emulator("--fault", "silence").port) as a, Reader.open_serial(
        emulator("--fault", "silence").port
    ) as b:
        results, elapsed = run_on_threads(a.find_card, b.find_card)
    assert [type(r) for r in results] == [ReaderError, ReaderError]
    assert [r.code for r in results] == [2, 2]
    assert 1.0 <= elapsed < 1.7


def test_two_readers_read_their_own_cards_at_once(emulator):
    with Reader.open_serial(emulator("--card", "resident").port) as a, Reader.open_serial(
        emulator("--card", "foreigner").port
    ) as b:
        results, _ = run_on_threads(*[lambda r=r: [r.read() for _ in range(20)] for r in (a, b)])
    assert {c.card_type for c in results[0]} == {CardType.RESIDENT}
    assert {c.card_type for c in results[1]} == {CardType.FOREIGNER}
