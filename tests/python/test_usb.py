# SPDX-License-Identifier: Apache-2.0
"""USB readers, under "sdt-emulator --usb --readers 2" with the resident card in each."""
import errno

import pytest
from zuzarizez import CardType, Family, Reader, ReaderError, UsbDevice, list_usb

READERS = [UsbDevice(0x0400, 0xC35A, f"ZZEMU000{k}", 1, 1 + k) for k in (1, 2)]


def test_lists_the_readers_attached():
    assert sorted(list_usb(), key=lambda d: d.address) == READERS


@pytest.mark.parametrize("serial", [None, "ZZEMU0002"], ids=["first", "by-serial"])
def test_opens_and_reads(serial):
    with Reader.open_usb(serial) as reader:
        assert reader.sam_status()
        assert reader.read().card_type is CardType.RESIDENT


def test_no_reader_of_that_serial_number():
    with pytest.raises(ReaderError) as failure:
        Reader.open_usb("ZZEMU0009")
    assert (failure.value.family, failure.value.code) == (Family.OPEN, errno.ENODEV)
