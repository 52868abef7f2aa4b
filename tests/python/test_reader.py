# SPDX-License-Identifier: Apache-2.0
"""Reader against the emulated reader: the three kinds of card, an empty field, a silent
reader, and ports that do not open, each failure as its exception type."""
import dataclasses
import errno
import threading
import time

import pytest
from zuzarizez import (
    AccessDeniedError,
    CardType,
    Family,
    NoCardError,
    Reader,
    ReaderError,
    ReaderLostError,
    ReaderNotFoundError,
    ResultClass,
)
from zuzarizez._library import result_text

CARDS = {
    "resident": (
        CardType.RESIDENT,
        " ",
        {
            "name": "李测试",
            "sex": "1",
            "ethnic_group": "01",
            "birth_date": "19900101",
            "address": "示例省样本市演示区测试路1号",
            "id_number": "99999919900101000X",
            "issuing_authority": "样本市公安局演示分局",
            "valid_from": "20200101",
            "valid_to": "20400101",
        },
    ),
    "permit": (
        CardType.PERMIT,
        "J",
        {
            "name": "陈样本",
            "sex": "2",
            "birth_date": "19851231",
            "address": "示例省样本市演示区港湾路8号",
            "id_number": "99999919851231000X",
            "issuing_authority": "样本市公安局",
            "valid_from": "20210601",
            "valid_to": "20260601",
            "pass_number": "H99999999",
            "issue_count": "01",
        },
    ),
    "foreigner": (
        CardType.FOREIGNER,
        "I",
        {
            "english_name": "SAMPLE, TESTPERSON",
            "chinese_name": "样本测试",
            "sex": "1",
            "birth_date": "19800704",
            "country": "ZZZ",
            "permit_number": "ZZZ999900000001",
            "issue_date": "20230315",
            "valid_to": "20330315",
            "permit_version": "01",
            "authority_code": "9999",
        },
    ),
    # Text beyond plain UCS-2: the surrogate pair is its one character, a lone unit U+FFFD.
    "rare": (
        CardType.RESIDENT,
        " ",
        {
            "name": "\U00020BB7田样本",
            "sex": "2",
            "ethnic_group": "01",
            "birth_date": "19950228",
            "address": "示例省样本市\ufffd演示区测试路9号",
            "id_number": "99999919950228000X",
            "issuing_authority": "样本市公安局演示分局",
            "valid_from": "20150301",
            "valid_to": "长期",
        },
    ),
}


@pytest.mark.parametrize("kind", CARDS)
def test_reads_each_kind_of_card(emulator, kind):
    card_type, character, fields = CARDS[kind]
    with Reader.open_serial(emulator("--card", kind).port) as reader:
        assert reader.find_card()
        card = reader.read()
    assert (card.card_type, card.type_character) == (card_type, character)
    assert dict(card.fields) == fields
    assert list(card.fields) == list(fields)  # the card's order
    assert (len(card.text_block), len(card.photo_block), card.fingerprint_block) == (256, 1024, None)
    with pytest.raises(dataclasses.FrozenInstanceError):
        card.text_block = b""
    with pytest.raises(TypeError):
        card.fields["sex"] = "2"


def test_reads_the_fingerprint_block_when_asked(emulator):
    with Reader.open_serial(emulator("--card", "resident").port) as reader:
        with_fp, without = reader.read(fingerprint=True), reader.read()
    assert len(with_fp.fingerprint_block) == 1024
    assert without.fingerprint_block is None
    assert (with_fp.text_block, with_fp.photo_block) == (without.text_block, without.photo_block)


def test_security_module(emulator):
    with Reader.open_serial(emulator("--card", "none").port) as reader:
        assert reader.sam_status() is True
        sam_id = reader.sam_id()
    assert sam_id.isdigit() and 16 <= len(sam_id) <= 36


def test_empty_field(emulator):
    with Reader.open_serial(emulator("--card", "none").port) as reader:
        assert reader.find_card() is False
        started = time.monotonic()
        assert reader.wait_for_card(0.3) is False
        assert 0.3 <= time.monotonic() - started < 2
        with pytest.raises(NoCardError) as failure:
            reader.read()
    assert failure.value.family == Family.SDT
    assert failure.value.result_class is ResultClass.NO_CARD
    assert str(failure.value) == "find card: " + result_text(Family.SDT, failure.value.code)


@pytest.mark.parametrize(
    "language, words",
    [
        (None, "no card in the field"),
        ("en", "no card in the field"),
        ("zh_CN", "感应区内没有卡"),
        ("zh-CN", "感应区内没有卡"),
        ("zh_CN.UTF-8", "感应区内没有卡"),
        ("zh_TW", "no card in the field"),
        ("fr", "no card in the field"),
    ],
)
def test_the_reason_in_the_language_asked(emulator, monkeypatch, language, words):
    # The host's language settings play no part.
    monkeypatch.setenv("LANGUAGE", "zh_CN")
    monkeypatch.setenv("LC_ALL", "C.UTF-8")
    with Reader.open_serial(emulator("--card", "none").port) as reader:
        with pytest.raises(NoCardError) as failure:
            reader.read()
    assert failure.value.reason(language) == words
    assert str(failure.value) == "find card: no card in the field"


def test_an_open_failure_in_chinese():
    with pytest.raises(ReaderNotFoundError) as missing:
        Reader.open_serial("/nonexistent/ttyZZ0")
    assert missing.value.reason("zh_CN") == "没有这个串口或设备"
    assert missing.value.reason() == result_text(Family.OPEN, errno.ENOENT)


def test_waits_without_end_for_a_card_placed_later(emulator):
    e = emulator("--card", "none")
    with Reader.open_serial(e.port) as reader:
        threading.Timer(0.5, e.command, ["place permit"]).start()
        started = time.monotonic()
        assert reader.wait_for_card() is True
        assert time.monotonic() - started >= 0.4
        assert reader.read().card_type is CardType.PERMIT


def test_close_from_another_thread_ends_a_wait_without_end(emulator):
    reader = Reader.open_serial(emulator("--card", "none").port)
    threading.Timer(0.3, reader.close).start()
    started = time.monotonic()
    with pytest.raises(ReaderError) as failure:
        reader.wait_for_card()
    assert failure.value.result_class is ResultClass.CANCELLED
    assert time.monotonic() - started < 2


def test_waits_for_a_card_in_the_field(emulator):
    with Reader.open_serial(emulator("--card", "permit").port) as reader:
        assert reader.wait_for_card(5)
        assert reader.read().card_type is CardType.PERMIT


@pytest.mark.parametrize(
    "call",
    [lambda r: r.find_card(), lambda r: r.wait_for_card(3), lambda r: r.sam_status(), lambda r: r.read()],
    ids=["find_card", "wait_for_card", "sam_status", "read"],
)
def test_silent_reader_raises_no_reply(emulator, call):
    with Reader.open_serial(emulator("--fault", "silence").port) as reader:
        with pytest.raises(ReaderError) as failure:
            call(reader)
    assert failure.value.code == 2  # no reply
    assert type(failure.value) is ReaderError  # no reply is none of the subclasses
    assert failure.value.message.endswith(": " + result_text(Family.SDT, 2))  # the library's words


def test_corrupted_replies_are_errors_not_an_empty_field(emulator):
    with Reader.open_serial(emulator("--card", "resident", "--fault", "bad-checksum").port) as reader:
        with pytest.raises(ReaderError) as failure:
            reader.find_card()
    assert failure.value.code == 0x10


def test_a_search_answered_with_plain_success_is_a_malformed_reply(emulator):
    with Reader.open_serial(emulator("--card", "resident", "--fault", "fail-status=0x90").port) as reader:
        for call, what in ((reader.find_card, "find card: "), (reader.read, "find card: ")):
            with pytest.raises(ReaderError) as failure:
                call()
            assert failure.value.code == -103
            assert failure.value.result_class is ResultClass.BAD_REPLY
            assert str(failure.value).startswith(what)


@pytest.mark.parametrize(
    "port, code, kind",
    [
        ("/nonexistent/ttyZZ0", errno.ENOENT, ReaderNotFoundError),
        ("/dev/null", errno.ENOTTY, ReaderError),
        ("", errno.EINVAL, ReaderError),
    ],
    ids=["no-such-path", "not-a-terminal", "empty"],
)
def test_paths_that_are_not_ports(port, code, kind):
    with pytest.raises(ReaderError) as failure:
        Reader.open_serial(port)
    assert type(failure.value) is kind
    assert (failure.value.family, failure.value.code) == (Family.OPEN, code)
    assert failure.value.message.endswith(": " + result_text(Family.OPEN, code))


def test_not_found_and_access_denied_are_os_errors_with_errno(emulator):
    with pytest.raises(OSError) as missing:
        Reader.open_serial("/nonexistent/ttyZZ0")
    assert isinstance(missing.value, ReaderNotFoundError) and missing.value.errno == errno.ENOENT
    assert str(missing.value) == "open serial reader on /nonexistent/ttyZZ0: " + result_text(Family.OPEN, errno.ENOENT)

    port = emulator("--card", "resident").port
    with Reader.open_serial(port):
        with pytest.raises(OSError) as busy:
            Reader.open_serial(port)
    assert isinstance(busy.value, AccessDeniedError) and busy.value.errno == errno.EBUSY
    with Reader.open_serial(port) as again:  # closing released it
        assert again.find_card()


def test_a_reader_unplugged_is_lost(emulator):
    e = emulator("--card", "resident")
    with Reader.open_serial(e.port) as reader:
        e.command("unplug")
        # The first command may meet silence before the line is seen hung up.
        errors = []
        for _ in range(3):
            with pytest.raises(ReaderError) as failure:
                reader.sam_status()
            errors.append(failure.value)
    assert isinstance(errors[-1], ReaderLostError), [str(x) for x in errors]
    assert errors[-1].result_class is ResultClass.LINE_LOST


def test_closed_reader_refuses_every_call(emulator):
    reader = Reader.open_serial(emulator("--card", "resident").port)
    reader.close()
    reader.close()
    for call in (reader.find_card, reader.wait_for_card, reader.read, reader.sam_id):
        with pytest.raises(ReaderError) as failure:
            call()
        assert failure.value.code == -1
