package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.time.Duration;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java API end to end against the emulator on a pseudo-terminal. */
class IdCardReaderTest {
    static final int BAUD = 115200;

    static List<Arguments> cards() {
        return List.of(
            Arguments.of("resident", CardType.RESIDENT, "李测试",
                Map.of("sex", "1", "ethnicGroup", "01", "birthDate", "19900101", "idNumber", "99999919900101000X",
                    "issuingAuthority", "样本市公安局演示分局", "validTo", "20400101")),
            Arguments.of("permit", CardType.PERMIT, "陈样本",
                Map.of("passNumber", "H99999999", "issueCount", "01", "birthDate", "19851231", "validFrom",
                    "20210601")),
            Arguments.of("foreigner", CardType.FOREIGNER, "样本测试",
                Map.of("englishName", "SAMPLE, TESTPERSON", "issueDate", "20230315", "birthDate", "19800704",
                    "country", "ZZZ", "permitVersion", "01")),
            // A surrogate pair is its one character, a lone surrogate U+FFFD.
            Arguments.of("rare", CardType.RESIDENT, "\uD842\uDFB7田样本",
                Map.of("address", "示例省样本市\uFFFD演示区测试路9号", "validTo", "长期")));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("cards")
    void aCardReadsIntoItsLayoutWithTrimmedFields(String file, CardType type, String name, Map<String, String> some)
        throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard(file);
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            assertTrue(reader.waitForCard(Duration.ofSeconds(2)));
            IdCard card = reader.read();
            assertEquals(type, card.type());
            assertEquals(name, card.name());
            some.forEach((key, value) -> assertEquals(value, card.field(key), key));
            assertTrue(card.fields().entrySet().containsAll(some.entrySet()));
            assertEquals(null, card.field("noSuchField"));
            assertThrows(UnsupportedOperationException.class, () -> card.fields().put("name", "x"));

            assertEquals(256, card.textBlock().length);
            assertEquals(1024, card.photoBlock().length);
            assertEquals(Optional.empty(), card.fingerprintBlock());
            card.textBlock()[0] = 0; // a copy: the card stays as read
            assertEquals(name, IdCard.ofBlocks(card.textBlock(), 256, card.photoBlock(), 1024, null, 0).name());

            Optional<byte[]> bmp = card.photoBmp();
            assertTrue(bmp.isPresent());
            assertEquals(38862, bmp.get().length);
            assertEquals('B', bmp.get()[0]);
        }
    }

    @Test
    void theFingerprintBlockComesWithTheFingerprintRead() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("resident");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            IdCard card = reader.readWithFingerprint();
            assertEquals(1024, card.fingerprintBlock().orElseThrow().length);
            assertEquals("李测试", card.name());
        }
    }

    @Test
    void theSamIdentityIsItsDecimalText() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            // 05 00 01 00 | 90 B7 32 01 | D2 04 00 00 | 2A 00 00 00
            assertEquals("0501" + 0x0132B790L + String.format("%010d", 1234) + 42, reader.samId());
        }
    }

    @Test
    void withoutACardWaitingTimesOutAndReadingThrowsTheReadersStatus() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            long start = System.nanoTime();
            assertFalse(reader.waitForCard(Duration.ofMillis(300)));
            assertTrue(System.nanoTime() - start >= 300_000_000L);
            ReaderException e = assertThrows(ReaderException.class, reader::read);
            assertEquals(ReaderException.Family.READER, e.family());
            assertTrue(e.code() > 0 && e.code() <= 0xFF && e.code() != 0x9F, "status " + e.code());
            assertTrue(e.getMessage().startsWith("find card: "), e.getMessage());
            assertTrue(e.getMessage().contains("no card in the field"), e.getMessage());
        }
    }

    @Test
    void aSearchAnsweredWithPlainSuccessIsAMalformedReply() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCardAndFault("resident", "fail-status=0x90");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            for (Executable call : List.<Executable>of(reader::read, () -> reader.waitForCard(Duration.ofSeconds(5)))) {
                ReaderException e = assertThrows(ReaderException.class, call);
                assertEquals(-103, e.code());
                assertTrue(e.getMessage().startsWith("find card: the reader's reply does not fit"), e.getMessage());
            }
        }
    }

    @Test
    void openingFailuresCarryTheSystemsReason() {
        ReaderException missing = assertThrows(ReaderException.class,
            () -> IdCardReader.openSerial("/dev/zorave-no-such-port", BAUD));
        assertEquals(ReaderException.Family.OPEN, missing.family());
        assertEquals(2, missing.code()); // ENOENT
        assertTrue(missing.getMessage().contains("/dev/zorave-no-such-port"), missing.getMessage());
        assertTrue(missing.getMessage().contains("no such port"), missing.getMessage());

        ReaderException none = assertThrows(ReaderException.class, () -> IdCardReader.openSerial("", BAUD));
        assertEquals(22, none.code()); // EINVAL
    }

    @Test
    void aSilentReaderAndAClosedReaderThrow() throws IOException {
        EmulatorProcess emulator = EmulatorProcess.withCard("resident");
        IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD);
        try {
            emulator.close(); // the reader goes away: nothing answers any more
            ReaderException silent = assertThrows(ReaderException.class, reader::samId);
            assertTrue(silent.code() == 2 || silent.code() == 3, "exchange code " + silent.code());
            assertTrue(silent.getMessage().startsWith("read SAM identity: the "), silent.getMessage());
        } finally {
            reader.close();
        }
        assertDoesNotThrow(reader::close);
        ReaderException closed = assertThrows(ReaderException.class, () -> reader.waitForCard(Duration.ZERO));
        assertEquals(-1, closed.code());
        assertTrue(closed.getMessage().contains("not an open reader handle"), closed.getMessage());
    }

    @Test
    void readsFromSeveralThreadsOnOneReaderAllSucceed() throws Exception {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("permit");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            ExecutorService pool = Executors.newFixedThreadPool(4);
            try {
                List<Future<IdCard>> reads = new java.util.ArrayList<>();
                for (int i = 0; i < 8; i++)
                    reads.add(pool.submit(reader::read));
                for (Future<IdCard> f : reads)
                    assertEquals("H99999999", f.get().field("passNumber"));
            } finally {
                pool.shutdownNow();
            }
        }
    }

    @Test
    void theCardTypeCharacterChoosesTheLayout() throws IOException {
        byte[] text;
        try (EmulatorProcess emulator = EmulatorProcess.withCard("foreigner");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            text = reader.read().textBlock();
        }
        // The card-type character is the UCS-2 character at byte 248.
        for (Object[] c : new Object[][] {{'Y', CardType.FOREIGNER}, {'Q', CardType.UNKNOWN}, {' ', CardType.RESIDENT}}) {
            text[248] = (byte) (char) c[0];
            IdCard card = IdCard.ofBlocks(text, 256, text, 0, null, 0);
            assertEquals(c[1], card.type(), "type character " + c[0]);
            if (c[1] == CardType.UNKNOWN) {
                assertEquals(Map.of(), card.fields());
                assertEquals(null, card.name());
            } else {
                assertEquals(c[1] == CardType.FOREIGNER, card.fields().containsKey("englishName"));
            }
        }
    }

    @Test
    void aTooShortTextBlockIsATextFailure() {
        byte[] text = new byte[2048];
        ReaderException e = assertThrows(ReaderException.class, () -> IdCard.ofBlocks(text, 249, text, 0, null, 0));
        assertEquals(ReaderException.Family.TEXT, e.family());
        assertEquals(-100, e.code());
        IdCard noPhoto = IdCard.ofBlocks(text, 256, text, 0, null, 0);
        assertArrayEquals(new byte[0], noPhoto.photoBlock());
        assertEquals(Optional.empty(), noPhoto.photoBmp());
    }
}
