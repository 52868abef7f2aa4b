# SPDX-License-Identifier: Apache-2.0
"""A reader's events from the library's watcher, in a for loop and under asyncio, while the
emulator's commands place and take away cards and unplug and plug the reader."""
import asyncio
import threading
import time

import pytest
from zuzarizez import (
    CardPlaced,
    CardRemoved,
    CardType,
    Reader,
    ReaderBack,
    ReaderError,
    ReaderLost,
    ReadFailed,
    ResultClass,
)

POLL = 0.02


def test_events_follow_the_field_and_the_reader_through_unplug_and_plug(linked):
    with Reader.open_serial(linked.port) as reader, reader.cards(POLL) as events:
        linked.command("place permit")
        placed = next(events)
        assert isinstance(placed, CardPlaced)
        assert placed.card.card_type is CardType.PERMIT and placed.card.pass_number == "H99999999"
        assert reader.sam_status()  # the reader's calls go to the watcher's handle meanwhile

        linked.command("remove")
        assert next(events) == CardRemoved()

        linked.command("place foreigner")
        assert next(events).card.country.code == "ZZZ"
        linked.command("unplug")
        assert next(events) == CardRemoved()  # the card goes with the reader
        lost = next(events)
        assert isinstance(lost, ReaderLost)
        assert lost.error.result_class in (ResultClass.NO_REPLY, ResultClass.LINE_LOST)
        with pytest.raises(ReaderError):
            reader.sam_status()  # no handle while the reader is lost

        linked.command("remove")
        linked.command("plug")
        assert next(events) == ReaderBack()
        linked.command("place resident")
        assert next(events).card.card_type is CardType.RESIDENT


def test_fingerprint_block_in_the_placed_card_only_when_asked(linked):
    linked.command("place resident")
    with Reader.open_serial(linked.port) as reader:
        for fingerprint, length in ((False, None), (True, 1024)):
            with reader.cards(POLL, fingerprint=fingerprint) as events:
                card = next(events).card
            fp = card.fingerprint_block
            assert (None if fp is None else len(fp)) == length


@pytest.mark.parametrize("fingerprint, step", [(False, "read card: "), (True, "read card with fingerprint: ")])
def test_a_card_found_but_not_read_is_one_read_failed_event(linked, fingerprint, step):
    linked.command("fault read-fails")  # the search and the selection still succeed
    with Reader.open_serial(linked.port) as reader, reader.cards(POLL, fingerprint=fingerprint) as events:
        linked.command("place resident")
        failed = next(events)
        assert isinstance(failed, ReadFailed)
        assert failed.error.code == 0x41 and failed.error.result_class is ResultClass.REFUSED
        assert str(failed.error).startswith(step)
        linked.command("clear")
        linked.command("remove")
        assert next(events) == CardRemoved()  # nothing between: not read again while it lay there
        linked.command("place resident")
        assert next(events).card.card_type is CardType.RESIDENT


def test_close_from_another_thread_ends_a_waiting_loop_and_gives_the_reader_back(linked):
    linked.command("place resident")
    with Reader.open_serial(linked.port) as reader:
        events = reader.cards(POLL)
        assert isinstance(next(events), CardPlaced)
        threading.Timer(0.3, events.close).start()
        started = time.monotonic()
        assert list(events) == []  # the card lies there: nothing more until the close
        assert 0.25 <= time.monotonic() - started < 2
        assert reader.read().card_type is CardType.RESIDENT  # its own handle again
        with reader.cards(POLL) as again:  # a new watcher after the old one
            assert isinstance(next(again), CardPlaced)


def test_closing_the_reader_ends_its_events(linked):
    reader = Reader.open_serial(linked.port)
    events = reader.cards(POLL)
    threading.Timer(0.2, reader.close).start()
    assert list(events) == []
    with pytest.raises(ReaderError) as failure:
        reader.cards()
    assert failure.value.code == -1


def test_one_event_stream_at_a_time(linked):
    with Reader.open_serial(linked.port) as reader, reader.cards(POLL):
        with pytest.raises(RuntimeError):
            reader.cards(POLL)


def test_async_for_leaves_the_event_loop_running(linked):
    async def main():
        ticks = 0

        async def ticker():
            nonlocal ticks
            while True:
                await asyncio.sleep(0.01)
                ticks += 1

        with Reader.open_serial(linked.port) as reader:
            beat = asyncio.create_task(ticker())
            async with reader.cards(POLL) as events:
                asyncio.get_running_loop().call_later(0.3, linked.command, "place permit")
                async for event in events:
                    assert isinstance(event, CardPlaced) and event.card.card_type is CardType.PERMIT
                    break
                ticks_at_card = ticks
                linked.command("remove")
                assert await events.__anext__() == CardRemoved()
            beat.cancel()
        return ticks_at_card

    assert asyncio.run(main()) >= 10  # the ticker ran while the loop waited for the card


def test_cancelling_an_async_wait_closes_the_events(linked):
    async def main():
        with Reader.open_serial(linked.port) as reader:
            events = reader.cards(POLL)
            with pytest.raises(asyncio.TimeoutError):
                await asyncio.wait_for(events.__anext__(), 0.2)
            await asyncio.sleep(0.3)  # the close runs on the executor
            linked.command("place resident")
            with pytest.raises(StopAsyncIteration):
                await events.__anext__()  # the placed card went to no one
            assert reader.wait_for_card(5)  # the reader's own handle again
            return reader.read().card_type

    assert asyncio.run(main()) is CardType.RESIDENT
