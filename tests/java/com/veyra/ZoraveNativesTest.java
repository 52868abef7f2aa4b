// SPDX-License-Identifier: Apache-2.0
package com.veyra;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;
import com.veyra.testing.TempLog;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.function.IntSupplier;
import java.util.stream.Stream;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Nested;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;

/** The natives of com.veyra.Zorave against the reader emulator on a pseudo-terminal. */
class ZoraveNativesTest {
    static final int SW_SUCCESS = 0x90;
    static final int SW_CARD_FOUND = 0x9F;
    static final int BAUD = 115200;

    static byte[] filled(int n) {
        byte[] a = new byte[n];
        Arrays.fill(a, (byte) 0x55);
        return a;
    }

    static String utf8(byte[] field) {
        int end = 0;
        while (field[end] != 0)
            end++;
        return new String(field, 0, end, StandardCharsets.UTF_8);
    }

    /** An open reader on an emulator, closed and stopped after each test. */
    abstract static class OnReader {
        EmulatorProcess emulator;
        long handle;

        abstract EmulatorProcess start() throws IOException;

        @BeforeEach
        void open() throws IOException {
            emulator = start();
            handle = Zorave.SDTOpenDevice2(emulator.port(), BAUD);
            assertNotEquals(0, handle, "open " + emulator.port());
        }

        @AfterEach
        void closeReader() {
            Zorave.SDTClosDevice(handle);
            emulator.close();
        }
    }

    @Nested
    class Opening {
        @Test
        void aPortOpensAndClosesOnceThenTheHandleIsRefused() throws IOException {
            try (EmulatorProcess emulator = EmulatorProcess.empty()) {
                long handle = Zorave.SDTOpenDevice2(emulator.port(), BAUD);
                assertNotEquals(0, handle);
                assertEquals(SW_SUCCESS, Zorave.SDTGetSAMStatus(handle));
                assertEquals(0, Zorave.SDTClosDevice(handle));
                assertEquals(-1, Zorave.SDTClosDevice(handle));
                assertEquals(-1, Zorave.SDTGetSAMStatus(handle));
            }
        }

        @Test
        void nothingOpensWithoutAPort() {
            assertEquals(0, Zorave.SDTOpenDevice2("", BAUD));
            assertEquals(0, Zorave.SDTOpenDevice2(null, BAUD));
            assertEquals(0, Zorave.SDTOpenDevice2("/dev/zorave-no-such-port", BAUD));
            assertEquals(0, Zorave.SDTOpenDevice(null));
        }
    }

    /** Longs that no open gave back: every native taking a handle refuses them with -1, touching nothing. */
    @Nested
    class ForeignHandles {
        final long[] values = {1, -1, 12345, 4096, 0xdeadbeefL, Long.MIN_VALUE, Long.MAX_VALUE};

        interface HandleCall {
            int call(long handle, byte[] bytes, int[] ints);
        }

        @TestFactory
        Stream<DynamicTest> areRefusedByEveryNativeThatTakesAHandle() {
            Object[][] natives = {
                {"SDTClosDevice", (HandleCall) (h, b, i) -> Zorave.SDTClosDevice(h)},
                {"SDTResetSAM", (HandleCall) (h, b, i) -> Zorave.SDTResetSAM(h)},
                {"SDTGetSAMStatus", (HandleCall) (h, b, i) -> Zorave.SDTGetSAMStatus(h)},
                {"SDTGetSAMID", (HandleCall) (h, b, i) -> Zorave.SDTGetSAMID(h, b)},
                {"SDTGetSAMIDToStr", (HandleCall) (h, b, i) -> Zorave.SDTGetSAMIDToStr(h, b)},
                {"SDTStartFindIDCard", (HandleCall) (h, b, i) -> Zorave.SDTStartFindIDCard(h, b)},
                {"SDTSelectIDCard", (HandleCall) (h, b, i) -> Zorave.SDTSelectIDCard(h, b)},
                {"SDTReadBaseMsg", (HandleCall) (h, b, i) -> Zorave.SDTReadBaseMsg(h, b, i, b, i)},
                {"SDTReadBaseFPMsg", (HandleCall) (h, b, i) -> Zorave.SDTReadBaseFPMsg(h, b, i, b, i, b, i)},
                {"VYMFReadICCardSnr", (HandleCall) (h, b, i) -> Zorave.VYMFReadICCardSnr(h, 0x26, 0, i)},
                {"VYMFReadIDCardSnr", (HandleCall) (h, b, i) -> Zorave.VYMFReadIDCardSnr(h, b)},
            };
            return Arrays.stream(values).boxed().flatMap(value -> Arrays.stream(natives).map(n ->
                DynamicTest.dynamicTest(n[0] + "(" + value + ")", () -> {
                    byte[] bytes = filled(4096);
                    int[] ints = new int[16];
                    Arrays.fill(ints, -7);
                    assertEquals(-1, ((HandleCall) n[1]).call(value, bytes, ints));
                    assertArrayEquals(filled(4096), bytes);
                    int[] untouched = new int[16];
                    Arrays.fill(untouched, -7);
                    assertArrayEquals(untouched, ints);
                })));
        }
    }

    @Nested
    class Sam extends OnReader {
        EmulatorProcess start() throws IOException {
            return EmulatorProcess.empty();
        }

        @Test
        void resetAndStatusSucceed() {
            assertEquals(SW_SUCCESS, Zorave.SDTResetSAM(handle));
            assertEquals(SW_SUCCESS, Zorave.SDTGetSAMStatus(handle));
        }

        @Test
        void theBinaryIdentityIsCopiedWholeZeroBytesIncluded() {
            byte[] id = filled(20);
            assertEquals(SW_SUCCESS, Zorave.SDTGetSAMID(handle, id));
            byte[] expected = {0x05, 0x00, 0x01, 0x00, (byte) 0x90, (byte) 0xB7, 0x32, 0x01, (byte) 0xD2, 0x04, 0x00,
                0x00, 0x2A, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55};
            assertArrayEquals(expected, id);

            byte[] shortId = filled(15);
            assertEquals(-4, Zorave.SDTGetSAMID(handle, shortId));
            assertArrayEquals(filled(15), shortId);
            assertEquals(-3, Zorave.SDTGetSAMID(handle, null));
        }

        @Test
        void theIdentityTextStandsAtTheStartOfALongEnoughArray() {
            byte[] id = new byte[16];
            assertEquals(SW_SUCCESS, Zorave.SDTGetSAMID(handle, id));
            java.nio.ByteBuffer b = java.nio.ByteBuffer.wrap(id).order(java.nio.ByteOrder.LITTLE_ENDIAN);
            String expected = String.format("%02d%02d%d%010d%d", id[0] & 0xFF, id[2] & 0xFF,
                Integer.toUnsignedLong(b.getInt(4)), Integer.toUnsignedLong(b.getInt(8)),
                Integer.toUnsignedLong(b.getInt(12)));

            byte[] text = filled(40);
            assertEquals(SW_SUCCESS, Zorave.SDTGetSAMIDToStr(handle, text));
            byte[] want = filled(40);
            System.arraycopy(expected.getBytes(StandardCharsets.US_ASCII), 0, want, 0, expected.length());
            assertArrayEquals(want, text);

            byte[] tooShort = filled(expected.length() - 1);
            assertEquals(-4, Zorave.SDTGetSAMIDToStr(handle, tooShort));
            assertArrayEquals(filled(expected.length() - 1), tooShort);
            byte[] exact = filled(expected.length());
            assertEquals(SW_SUCCESS, Zorave.SDTGetSAMIDToStr(handle, exact));
            assertEquals(expected, new String(exact, StandardCharsets.US_ASCII));
        }

        @Test
        void withoutACardTheSearchFailsWithTheReadersStatus() {
            byte[] out = filled(16);
            int result = Zorave.SDTStartFindIDCard(handle, out);
            assertNotEquals(SW_CARD_FOUND, result);
            assertTrue(result >= 0 && result <= 0xFF, "a status byte: " + result);
            assertArrayEquals(filled(16), out);
        }

        @Test
        void theCardModuleSerialNumbersNeedSixteenElements() {
            byte[] idSerial = filled(16);
            assertEquals(0, Zorave.VYMFReadIDCardSnr(handle, idSerial));
            assertEquals("0123456789ABCDEF", new String(idSerial, StandardCharsets.US_ASCII));
            byte[] shortId = filled(15);
            assertEquals(-4, Zorave.VYMFReadIDCardSnr(handle, shortId));
            assertArrayEquals(filled(15), shortId);

            int[] icSerial = new int[16];
            assertEquals(0, Zorave.VYMFReadICCardSnr(handle, 0x26, 0, icSerial));
            assertEquals((int) 0x9A7C3E15L, icSerial[0]);
            int[] shortIc = new int[15];
            assertEquals(-4, Zorave.VYMFReadICCardSnr(handle, 0x26, 0, shortIc));
            assertArrayEquals(new int[15], shortIc);
        }

        @TestFactory
        Stream<DynamicTest> everyCardModuleStubReturnsMinusTwoWithAnOpenHandle() {
            long h = handle;
            Object[][] stubs = {
                {"VYMFSetDevNum", (IntSupplier) () -> Zorave.VYMFSetDevNum(h, new byte[8])},
                {"VYMFGetDevNum", (IntSupplier) () -> Zorave.VYMFGetDevNum(h, new byte[1], new byte[8])},
                {"VYMFGetDevVersionNum", (IntSupplier) () -> Zorave.VYMFGetDevVersionNum(h, new byte[6])},
                {"VYMFFindCard", (IntSupplier) () -> Zorave.VYMFFindCard(h, 0x26, new int[1])},
                {"VYMFAntiCard", (IntSupplier) () -> Zorave.VYMFAntiCard(h, new byte[1], new int[1])},
                {"VYMFSelectCard", (IntSupplier) () -> Zorave.VYMFSelectCard(h, 1, new int[1])},
                {"VYMFHalt", (IntSupplier) () -> Zorave.VYMFHalt(h)},
                {"VYMFRDYRead", (IntSupplier) () -> Zorave.VYMFRDYRead(h, 0, 0, 1, 4, "FFFFFFFFFFFF", new int[1],
                    new byte[64], new int[] {64})},
                {"VYMFRDYWrite", (IntSupplier) () -> Zorave.VYMFRDYWrite(h, 0, 0, 1, 4, "FFFFFFFFFFFF", new byte[16],
                    16, new int[1])},
                {"VYMFReadIDCardDNCode", (IntSupplier) () -> Zorave.VYMFReadIDCardDNCode(h, new byte[508])},
                {"VYMFReadBankCardNum", (IntSupplier) () -> Zorave.VYMFReadBankCardNum(h, new byte[32], 32)},
            };
            return Arrays.stream(stubs).map(s -> DynamicTest.dynamicTest((String) s[0],
                () -> assertEquals(-2, ((IntSupplier) s[1]).getAsInt())));
        }
    }

    @Nested
    class CardReading extends OnReader {
        EmulatorProcess start() throws IOException {
            return EmulatorProcess.withCard("resident");
        }

        @Test
        void searchSelectAndReadFillTheArraysAtTheirStart() {
            byte[] out = filled(16);
            assertEquals(SW_CARD_FOUND, Zorave.SDTStartFindIDCard(handle, out));
            assertArrayEquals(filled(16), out);
            assertEquals(SW_SUCCESS, Zorave.SDTSelectIDCard(handle, out));
            assertArrayEquals(filled(16), out);

            byte[] text = filled(300);
            byte[] photo = filled(1100);
            int[] textLen = {0};
            int[] photoLen = {0};
            assertEquals(SW_SUCCESS, Zorave.SDTReadBaseMsg(handle, text, textLen, photo, photoLen));
            assertEquals(256, textLen[0]);
            assertEquals(1024, photoLen[0]);
            assertEquals("李", new String(text, 0, 2, StandardCharsets.UTF_16LE));
            assertArrayEquals(filled(44), Arrays.copyOfRange(text, 256, 300));
            assertArrayEquals(filled(76), Arrays.copyOfRange(photo, 1024, 1100));
        }

        @Test
        void aBlockLongerThanItsArrayWritesNothing() {
            byte[] text = filled(256);
            byte[] photo = filled(1023);
            int[] textLen = {-7};
            int[] photoLen = {-7};
            assertEquals(SW_CARD_FOUND, Zorave.SDTStartFindIDCard(handle, null));
            assertEquals(SW_SUCCESS, Zorave.SDTSelectIDCard(handle, null));
            assertEquals(-4, Zorave.SDTReadBaseMsg(handle, text, textLen, photo, photoLen));
            assertArrayEquals(filled(256), text);
            assertArrayEquals(filled(1023), photo);
            assertEquals(-7, textLen[0]);
            assertEquals(-7, photoLen[0]);
            assertEquals(-3, Zorave.SDTReadBaseMsg(handle, null, textLen, photo, photoLen));
            assertEquals(-4, Zorave.SDTReadBaseMsg(handle, text, new int[0], photo, photoLen));
        }

        @Test
        void theFingerprintReadAddsItsBlock() {
            byte[] text = new byte[2048], photo = new byte[2048], fingerprint = filled(2048);
            int[] textLen = {0}, photoLen = {0}, fingerprintLen = {0};
            assertEquals(SW_CARD_FOUND, Zorave.SDTStartFindIDCard(handle, null));
            assertEquals(SW_SUCCESS, Zorave.SDTSelectIDCard(handle, null));
            assertEquals(SW_SUCCESS,
                Zorave.SDTReadBaseFPMsg(handle, text, textLen, photo, photoLen, fingerprint, fingerprintLen));
            assertEquals(256, textLen[0]);
            assertEquals(1024, photoLen[0]);
            assertEquals(1024, fingerprintLen[0]);
            assertTrue(!Arrays.equals(filled(1024), Arrays.copyOf(fingerprint, 1024)), "fingerprint copied");
            assertArrayEquals(filled(1024), Arrays.copyOfRange(fingerprint, 1024, 2048));
        }

        @Test
        void theSerialReadsWithHandleZeroAreRefusedByTheirOwnRules() throws IOException {
            try (TempLog log = new TempLog()) {
                assertEquals(-1, Zorave.SDTReadBaseFPMsg(0, null, null, null, null, null, null));
                String fp = log.take();
                assertTrue(fp.contains("--->Java_com_veyra_Zorave_SDTReadBaseFPMsg"), fp);
                assertTrue(!fp.contains("SDT_ReadBaseFPMsg ret="), fp);

                int[] textLen = {-7};
                assertEquals(-1, Zorave.SDTReadBaseMsg(0, new byte[256], textLen, new byte[1024], new int[1]));
                assertTrue(log.take().contains("SDT_ReadBaseMsg ret=0xffffffff"));
                assertEquals(-7, textLen[0]);
            }
        }
    }

    @Nested
    class LogSettings extends OnReader {
        EmulatorProcess start() throws IOException {
            return EmulatorProcess.empty();
        }

        @Test
        void tracesAndResultLinesGoToTheConfiguredFileAndTheLevelSilencesThem() throws IOException {
            try (TempLog log = new TempLog()) {
                Zorave.SDTGetSAMStatus(handle);
                String text = log.take();
                assertTrue(text.matches("(?s).*\\[DEBUG\\]\\[ZORAVE_JNI\\]--->Java_com_veyra_Zorave_SDTGetSAMStatus\n.*"),
                    text);
                assertTrue(text.contains("[DEBUG][ZORAVE_JNI]SDT_GetSAMStatus ret=0x90\n"), text);

                Zorave.SetLogLevel(7);
                Zorave.SDTGetSAMStatus(handle);
                assertEquals("", log.take());

                Zorave.SDTConfigLog(3, 2, null); // keeps the file
                Zorave.SDTResetSAM(handle);
                assertTrue(log.take().contains("--->Java_com_veyra_Zorave_SDTResetSAM"));
            }
        }
    }
}
