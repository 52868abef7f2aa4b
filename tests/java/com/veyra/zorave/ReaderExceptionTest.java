// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.util.List;
import java.util.Locale;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Each exception type from the condition that makes it, and the type from the library's class of a code. */
class ReaderExceptionTest {
    static final int BAUD = 115200;

    static <T extends ReaderException> T expect(Class<T> type, Runnable call) {
        ReaderException e = assertThrows(ReaderException.class, call::run);
        assertSame(type, e.getClass(), e.getMessage());
        return type.cast(e);
    }

    @Test
    void anEmptyFieldIsNoCardAtTheSearch() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            NoCardException e = expect(NoCardException.class, reader::read);
            assertEquals(ReaderException.SW_NO_CARD, e.code());
            assertEquals(ReaderException.Step.FIND_CARD, e.step());
            assertTrue(e.getMessage().startsWith("find card: no card in the field"), e.getMessage());
        }
    }

    @Test
    void theReasonComesInTheLanguageAskedWhateverTheDefaultLocale() throws IOException {
        Locale before = Locale.getDefault();
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            Locale.setDefault(Locale.SIMPLIFIED_CHINESE);
            NoCardException e = expect(NoCardException.class, reader::read);
            assertTrue(e.getMessage().startsWith("find card: no card in the field"), e.getMessage());
            for (Locale chinese : List.of(Locale.SIMPLIFIED_CHINESE, Locale.forLanguageTag("zh-Hans-CN"),
                Locale.forLanguageTag("zh-SG"), Locale.CHINESE))
                assertEquals("感应区内没有卡", e.reason(chinese), chinese.toLanguageTag());
            for (Locale other : List.of(Locale.ENGLISH, Locale.TRADITIONAL_CHINESE, Locale.GERMANY, Locale.ROOT))
                assertEquals("no card in the field", e.reason(other), other.toLanguageTag());
        } finally {
            Locale.setDefault(before);
        }
        NoSuchReaderException open = expect(NoSuchReaderException.class,
            () -> IdCardReader.openSerial("/dev/zorave-no-such-port", BAUD));
        assertEquals("没有这个串口或设备", open.reason(Locale.CHINA));
        assertThrows(NullPointerException.class, () -> open.reason(null));
    }

    @Test
    void aPortThatDoesNotExistIsNoSuchReader() {
        NoSuchReaderException e = expect(NoSuchReaderException.class,
            () -> IdCardReader.openSerial("/dev/zorave-no-such-port", BAUD));
        assertEquals(ReaderException.Family.OPEN, e.family());
        assertEquals(2, e.code()); // ENOENT
        assertEquals(ReaderException.Step.OPEN, e.step());
        assertTrue(e.getMessage().contains("/dev/zorave-no-such-port"), e.getMessage());
    }

    @Test
    void aPortHeldByAnotherReaderIsNoAccessWithTheFix() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader first = IdCardReader.openSerial(emulator.port(), BAUD)) {
            NoAccessException e = expect(NoAccessException.class, () -> IdCardReader.openSerial(emulator.port(), BAUD));
            assertEquals(16, e.code()); // EBUSY
            assertTrue(e.getMessage().contains("; close the program or reader that holds it"), e.getMessage());
            assertTrue(first.samStatus(), "the first reader keeps its port");
        }
    }

    @Test
    void anUnpluggedReaderIsLost() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.controlled("resident");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            assertTrue(reader.samStatus());
            emulator.command("unplug");
            // The first command may still wait for its reply; from then on nothing can be sent.
            try {
                reader.samId();
            } catch (NoReplyException | ReaderLostException e) {
                // either, for the command under way at the hang-up
            }
            ReaderLostException e = expect(ReaderLostException.class, reader::read);
            assertEquals(ReaderException.NOT_SENT, e.code());
            assertEquals(ReaderException.Step.FIND_CARD, e.step());
        }
    }

    @Test
    void aStatusOtherThanSuccessIsRefusedAtItsStep() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCardAndFault("resident", "fail-status=0x41");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            RefusedException sam = expect(RefusedException.class, reader::samId);
            assertEquals(0x41, sam.code());
            assertEquals(ReaderException.Step.SAM, sam.step());
            RefusedException read = expect(RefusedException.class, reader::read);
            assertEquals(ReaderException.Step.FIND_CARD, read.step());
        }
    }

    @Test
    void aSilentReaderIsNoReply() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCardAndFault("resident", "silence");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            NoReplyException e = expect(NoReplyException.class, reader::samId);
            assertEquals(ReaderException.NO_REPLY, e.code());
            assertTrue(e.getMessage().startsWith("read SAM identity: "), e.getMessage());
        }
    }

    @Test
    void aSearchAnsweredWithPlainSuccessIsAMalformedReply() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCardAndFault("resident", "fail-status=0x90");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            ReaderException e = expect(ReaderException.class, reader::read);
            assertEquals(ReaderException.REPLY_LAYOUT, e.code());
            assertTrue(e.getMessage().startsWith("find card: the reader's reply does not fit"), e.getMessage());
            assertEquals(ReaderException.REPLY_LAYOUT, expect(ReaderException.class, reader::findCard).code());
        }
    }

    /** The type comes from the library's class of the code, nowhere else. */
    static List<Arguments> codes() {
        return List.of(
            Arguments.of(ReaderException.Family.READER, ReaderException.SW_NO_CARD, NoCardException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.SW_NO_CARD_TO_SELECT, NoCardException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.NO_REPLY, NoReplyException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.NOT_SENT, ReaderLostException.class),
            Arguments.of(ReaderException.Family.READER, 0x6A, RefusedException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.BAD_REPLY, ReaderException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.BAD_CHECKSUM, ReaderException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.NOT_OPEN, ReaderException.class),
            Arguments.of(ReaderException.Family.READER, ReaderException.INTERNAL, ReaderException.class),
            Arguments.of(ReaderException.Family.OPEN, 19, NoSuchReaderException.class), // ENODEV
            Arguments.of(ReaderException.Family.OPEN, 13, NoAccessException.class), // EACCES
            Arguments.of(ReaderException.Family.OPEN, 25, ReaderException.class)); // ENOTTY
    }

    @ParameterizedTest(name = "{0} {1}")
    @MethodSource("codes")
    void theTypeIsTheLibrarysClassOfTheCode(ReaderException.Family family, int code, Class<?> type) {
        ReaderException e = ReaderException.of(family, code, ReaderException.Step.OPEN, "open", NoAccessException.Fix.SERIAL);
        assertSame(type, e.getClass());
        assertEquals(code, e.code());
        assertTrue(e.getMessage().startsWith("open: ") && e.getMessage().length() > 8, e.getMessage());
    }

    @Test
    void noAccessSaysWhoGivesIt() {
        String serial = ReaderException.of(ReaderException.Family.OPEN, 13, ReaderException.Step.OPEN,
            "open serial reader on /dev/ttyUSB0", NoAccessException.Fix.SERIAL).getMessage();
        assertTrue(serial.endsWith("; add the user to the port's group, usually dialout (sudo usermod -aG dialout "
            + "\"$USER\"), and log in again"), serial);
        String usb = ReaderException.of(ReaderException.Family.OPEN, 13, ReaderException.Step.OPEN, "open USB reader",
            NoAccessException.Fix.USB).getMessage();
        assertTrue(usb.endsWith("; install the udev rules 69-zuzarizez.rules of the package and plug the reader in again"),
            usb);
    }
}
