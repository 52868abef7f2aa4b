// SPDX-License-Identifier: Apache-2.0
package com.veyra;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.TempLog;
import com.veyra.zorave.CardEvent;
import com.veyra.zorave.CardWatcher;
import com.veyra.zorave.IdCard;
import com.veyra.zorave.IdCardReader;
import com.veyra.zorave.NoSuchReaderException;
import com.veyra.zorave.ReaderInfo;

import java.io.IOException;
import java.util.HashSet;
import java.util.List;
import java.util.Optional;
import java.util.Set;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;

import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.Test;

/**
 * The USB natives; each nested class runs in a virtual machine of its own under
 * "sdt-emulator --usb", with the readers its name says (CTest selects them one by one).
 */
class UsbReadersTest {
    static final int VID = 0x0400;
    static final int PID = 0xC35A;

    static XUsbDevice device(int bus, int address, String serial) {
        XUsbDevice d = new XUsbDevice();
        d.vid = VID;
        d.pid = PID;
        d.bus_number = bus;
        d.device_address = address;
        d.serialNumber = serial;
        return d;
    }

    @Nested
    class TwoReaders {
        @Test
        void enumerationGivesSixteenObjectsTheReadersFirst() {
            XUsbDevice[] list = Zorave.SDTEnumDevice();
            assertNotNull(list);
            assertEquals(16, list.length);
            // The readers in the order the USB library lists them: at addresses 2 and 3.
            java.util.Set<Integer> addresses = new java.util.HashSet<>();
            for (int i = 0; i < 2; i++) {
                assertEquals(VID, list[i].vid);
                assertEquals(PID, list[i].pid);
                assertEquals(1, list[i].bus_number);
                addresses.add(list[i].device_address);
                assertEquals(String.format("ZZEMU%04d", list[i].device_address - 1), list[i].serialNumber);
            }
            assertEquals(java.util.Set.of(2, 3), addresses);
            for (int i = 2; i < 16; i++) {
                assertNotNull(list[i]);
                assertEquals(0, list[i].vid, "record " + i);
                assertEquals("", list[i].serialNumber);
            }
        }

        @Test
        void openingMatchesIdsBusAndAddressButNotTheSerialNumber() {
            assertNotNull(Zorave.SDTEnumDevice());
            long handle = Zorave.SDTOpenDevice(device(1, 3, "another serial"));
            assertNotEquals(0, handle);
            try {
                assertEquals(0x90, Zorave.SDTGetSAMStatus(handle));
                assertEquals(0x9F, Zorave.SDTStartFindIDCard(handle, null));
            } finally {
                assertEquals(0, Zorave.SDTClosDevice(handle));
            }
            assertEquals(-1, Zorave.SDTClosDevice(handle));
            assertEquals(0, Zorave.SDTOpenDevice(device(1, 4, "ZZEMU0002")));
            XUsbDevice otherProduct = device(1, 2, "ZZEMU0001");
            otherProduct.pid = 0x1234;
            assertEquals(0, Zorave.SDTOpenDevice(otherProduct));
        }

    }

    @Nested
    class TwoReadersNotEnumerated {
        @Test
        void openingWithoutAnEarlierEnumerationOpensNothing() {
            assertEquals(0, Zorave.SDTOpenDevice(device(1, 2, "ZZEMU0001")));
            assertEquals(0, Zorave.SDTOpenDevice(device(0, 0, "")));
        }
    }

    @Nested
    class NoReader {
        @Test
        void enumerationGivesNullAndLogsThatNoDeviceWasFound() throws IOException {
            try (TempLog log = new TempLog()) {
                assertNull(Zorave.SDTEnumDevice());
                String text = log.take();
                assertTrue(text.contains("[DEBUG][ZORAVE_JNI]--->Java_com_veyra_Zorave_SDTEnumDevice\n"), text);
                assertTrue(text.contains("[DEBUG][ZORAVE_JNI]找不到设备!\r\n"), text);
            }
            assertTrue(IdCardReader.list().stream().noneMatch(r -> r.kind() == ReaderInfo.Kind.USB));
            NoSuchReaderException e = assertThrows(NoSuchReaderException.class, IdCardReader::openUsb);
            assertEquals(19, e.code());
        }
    }

    /**
     * The Java API on two USB readers, in a virtual machine of its own whose output CTest
     * checks: nothing may be printed on standard output.
     */
    @Nested
    class TwoReadersThroughTheApi {
        @Test
        void listingOpeningAndWatchingPrintNothing() throws Exception {
            List<ReaderInfo> usb = IdCardReader.list().stream().filter(r -> r.kind() == ReaderInfo.Kind.USB)
                .collect(Collectors.toList());
            assertEquals(2, usb.size());
            Set<String> serials = new HashSet<>();
            for (ReaderInfo r : usb) {
                assertEquals(1, r.usbBus().getAsInt());
                assertEquals(String.format("ZZEMU%04d", r.usbAddress().getAsInt() - 1), r.usbSerial().orElseThrow());
                serials.add(r.usbSerial().get());
            }
            assertEquals(Set.of("ZZEMU0001", "ZZEMU0002"), serials);

            try (IdCardReader reader = IdCardReader.openUsb("ZZEMU0002")) {
                IdCard card = reader.read();
                assertEquals(Optional.of("李测试"), card.name());
                assertEquals(Optional.of("99999919900101000X"), card.idNumber());
            }
            try (IdCardReader first = usb.get(0).open()) {
                assertTrue(first.samStatus());
            }
            NoSuchReaderException none = assertThrows(NoSuchReaderException.class,
                () -> IdCardReader.openUsb("NO-SUCH-SERIAL"));
            assertEquals(19, none.code());
            assertTrue(none.getMessage().startsWith("open USB reader NO-SUCH-SERIAL: "), none.getMessage());

            BlockingQueue<CardEvent> events = new LinkedBlockingQueue<>();
            CardWatcher watcher = CardWatcher.watchUsb("ZZEMU0001", events::add);
            try {
                CardEvent placed = events.poll(10, TimeUnit.SECONDS);
                assertNotNull(placed);
                assertEquals(CardEvent.Kind.CARD_PLACED, placed.kind());
                assertEquals(Optional.of("李测试"), placed.card().orElseThrow().name());
            } finally {
                watcher.close();
            }
        }
    }
}
