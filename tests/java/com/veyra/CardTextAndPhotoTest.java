// SPDX-License-Identifier: Apache-2.0
package com.veyra;

import static com.veyra.ZoraveNativesTest.BAUD;
import static com.veyra.ZoraveNativesTest.SW_CARD_FOUND;
import static com.veyra.ZoraveNativesTest.SW_SUCCESS;
import static com.veyra.ZoraveNativesTest.filled;
import static com.veyra.ZoraveNativesTest.utf8;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.util.Arrays;

import org.junit.jupiter.api.Test;

/** The text-block dumps of the three layouts and the two photo conversions (stand-in decoder). */
class CardTextAndPhotoTest {
    /** Text and photo block of one of the shipped cards, read through the natives. */
    static byte[][] readCard(String card) throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard(card)) {
            long handle = Zorave.SDTOpenDevice2(emulator.port(), BAUD);
            assertNotEquals(0, handle);
            try {
                assertEquals(SW_CARD_FOUND, Zorave.SDTStartFindIDCard(handle, null));
                assertEquals(SW_SUCCESS, Zorave.SDTSelectIDCard(handle, null));
                byte[] text = new byte[2048], photo = new byte[2048];
                int[] textLen = {0}, photoLen = {0};
                assertEquals(SW_SUCCESS, Zorave.SDTReadBaseMsg(handle, text, textLen, photo, photoLen));
                return new byte[][] {Arrays.copyOf(text, textLen[0]), Arrays.copyOf(photo, photoLen[0])};
            } finally {
                Zorave.SDTClosDevice(handle);
            }
        }
    }

    static byte[][] outputs(int... chars) {
        byte[][] out = new byte[chars.length][];
        for (int k = 0; k < chars.length; k++)
            out[k] = filled(3 * chars[k] + 1);
        return out;
    }

    static String padded(String value, int chars) {
        return value + " ".repeat(chars - value.codePointCount(0, value.length()));
    }

    @Test
    void residentCardFieldsComeBackUntrimmedWithTheirCardType() throws IOException {
        byte[] text = readCard("resident")[0];
        byte[][] o = outputs(15, 1, 2, 8, 35, 18, 15, 8, 8);
        assertEquals(1, Zorave.SDTDumpCN(text, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        assertEquals(padded("李测试", 15), utf8(o[0]));
        assertEquals("1", utf8(o[1]));
        assertEquals("01", utf8(o[2]));
        assertEquals("19900101", utf8(o[3]));
        assertEquals("99999919900101000X", utf8(o[5]));
        assertEquals("20400101", utf8(o[8]));
        byte[] type = filled(4);
        assertEquals(1, Zorave.SDTDumpCardType(text, type));
        assertArrayEquals(new byte[] {' ', 0, 0x55, 0x55}, type);
    }

    @Test
    void permitDumpLeavesTheEthnicGroupAndLastArraysUntouched() throws IOException {
        byte[] text = readCard("permit")[0];
        byte[][] o = outputs(15, 1, 2, 8, 35, 18, 15, 8, 8, 9, 2, 5);
        assertEquals(1, Zorave.SDTDumpGAT(text, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10],
            o[11]));
        assertEquals(padded("陈样本", 15), utf8(o[0]));
        assertEquals("2", utf8(o[1]));
        assertArrayEquals(filled(7), o[2]);
        assertEquals("19851231", utf8(o[3]));
        assertEquals("20260601", utf8(o[8]));
        assertEquals("H99999999", utf8(o[9]));
        assertEquals("01", utf8(o[10]));
        assertArrayEquals(filled(16), o[11]);
        byte[] type = new byte[4];
        Zorave.SDTDumpCardType(text, type);
        assertEquals("J", utf8(type));
    }

    @Test
    void foreignerDumpTakesIssueAndBirthDatesFromTheirOwnOffsets() throws IOException {
        byte[] text = readCard("foreigner")[0];
        byte[][] o = outputs(60, 1, 15, 3, 15, 8, 8, 8, 2, 4, 1);
        assertEquals(1, Zorave.SDTDumpPRP(text, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9], o[10]));
        assertEquals(padded("SAMPLE, TESTPERSON", 60), utf8(o[0]));
        assertEquals("ZZZ999900000001", utf8(o[2]));
        assertEquals("ZZZ", utf8(o[3]));
        assertEquals(padded("样本测试", 15), utf8(o[4]));
        assertEquals("20230315", utf8(o[5]));
        assertEquals("20330315", utf8(o[6]));
        assertEquals("19800704", utf8(o[7]));
        assertEquals("9999", utf8(o[9]));
        assertEquals("I", utf8(o[10]));
    }

    @Test
    void aShortArrayOrBlockMakesTheDumpWriteNothing() throws IOException {
        byte[] text = readCard("resident")[0];
        byte[][] o = outputs(15, 1, 2, 8, 35, 18, 15, 8, 8);
        o[4] = filled(105); // the address takes 106
        assertEquals(-4, Zorave.SDTDumpCN(text, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]));
        assertArrayEquals(filled(46), o[0]);
        assertArrayEquals(filled(105), o[4]);
        byte[] type = filled(4);
        assertEquals(-4, Zorave.SDTDumpCardType(Arrays.copyOf(text, 249), type));
        assertArrayEquals(filled(4), type);
        assertEquals(-3, Zorave.SDTDumpCardType(text, null));
    }

    // The stand-in decoder draws (seed + 7 pixel + 85 colour + row) for blue 0, green 1, red 2.
    static int stub(int seed, int pixel, int colour) {
        return (seed + pixel * 7 + colour * 85 + pixel / 102) & 0xFF;
    }

    @Test
    void bothPhotoConversionsGoThroughTheDecoderNextToTheLibrary() throws IOException {
        byte[] photo = readCard("resident")[1];
        int seed = photo[0] & 0xFF;

        byte[] bare = filled(38556 + 4);
        assertEquals(1, Zorave.SDTWlt2Bgr24(photo, bare, 38556));
        byte[] bmp = filled(38862);
        assertEquals(1, Zorave.SDTWlt2BmpBuffer(photo, bmp, 38862));
        assertEquals('B', bmp[0]);
        assertEquals('M', bmp[1]);
        for (int pixel : new int[] {0, 101, 102, 12851}) {
            int p = 54 + pixel / 102 * 308 + pixel % 102 * 3;
            for (int colour = 0; colour < 3; colour++) {
                assertEquals(stub(seed, pixel, colour), bare[3 * pixel + 2 - colour] & 0xFF, "bare " + pixel);
                assertEquals(stub(seed, pixel, colour), bmp[p + colour] & 0xFF, "bmp " + pixel);
            }
        }
        assertEquals((byte) 0xFF, bmp[360]);
        assertEquals((byte) 0xFF, bmp[38861]);
        assertArrayEquals(filled(4), Arrays.copyOfRange(bare, 38556, 38560));
    }

    @Test
    void aSizeBeyondTheImageArrayIsRefusedBeforeTheDecoder() throws IOException {
        byte[] photo = readCard("resident")[1];
        byte[] image = filled(38861);
        assertEquals(-4, Zorave.SDTWlt2BmpBuffer(photo, image, 38862));
        assertEquals(-4, Zorave.SDTWlt2Bgr24(photo, filled(38555), 38556));
        assertEquals(-4, Zorave.SDTWlt2BmpBuffer(Arrays.copyOf(photo, 1023), image, 38861));
        assertEquals(-100, Zorave.SDTWlt2BmpBuffer(photo, image, 38861));
        assertArrayEquals(filled(38861), image);
        assertEquals(-100, Zorave.SDTWlt2Bgr24(null, image, 38556));
    }
}
