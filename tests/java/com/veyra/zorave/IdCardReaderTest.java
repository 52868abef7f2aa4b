// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.time.Duration;
import java.time.LocalDate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The Java API end to end against the emulator on a pseudo-terminal. */
class IdCardReaderTest {
    static final int BAUD = 115200;

    static CardDate valid(String text) {
        return new CardDate(text, CardDate.State.VALID, LocalDate.parse(text.substring(0, 4) + "-"
            + text.substring(4, 6) + "-" + text.substring(6)));
    }

    static Optional<CodeName> code(String code, String english, String chinese) {
        return Optional.of(new CodeName(code, english, chinese));
    }

    /** Every sample card, typed: each accessor's value; the accessors not listed must be empty. */
    static List<Arguments> cards() {
        return List.of(
            Arguments.of("resident", CardType.RESIDENT, Sex.MALE, Map.of(
                "name", Optional.of("李测试"),
                "ethnicGroup", code("01", "Han", "汉"),
                "birthDate", Optional.of(valid("19900101")),
                "address", Optional.of("示例省样本市演示区测试路1号"),
                "idNumber", Optional.of("99999919900101000X"),
                "issuingAuthority", Optional.of("样本市公安局演示分局"),
                "validFrom", Optional.of(valid("20200101")),
                "validTo", Optional.of(valid("20400101")))),
            Arguments.of("permit", CardType.PERMIT, Sex.FEMALE, Map.of(
                "name", Optional.of("陈样本"),
                "birthDate", Optional.of(valid("19851231")),
                "address", Optional.of("示例省样本市演示区港湾路8号"),
                "idNumber", Optional.of("99999919851231000X"),
                "issuingAuthority", Optional.of("样本市公安局"),
                "validFrom", Optional.of(valid("20210601")),
                "validTo", Optional.of(valid("20260601")),
                "passNumber", Optional.of("H99999999"),
                "issueCount", Optional.of("01"))),
            // The country ZZZ is in no table: a code without names. The name is the Chinese one.
            Arguments.of("foreigner", CardType.FOREIGNER, Sex.MALE, Map.of(
                "name", Optional.of("样本测试"),
                "englishName", Optional.of("SAMPLE, TESTPERSON"),
                "chineseName", Optional.of("样本测试"),
                "birthDate", Optional.of(valid("19800704")),
                "country", code("ZZZ", "", ""),
                "permitNumber", Optional.of("ZZZ999900000001"),
                "issueDate", Optional.of(valid("20230315")),
                "validTo", Optional.of(valid("20330315")),
                "permitVersion", Optional.of("01"),
                "authorityCode", Optional.of("9999"))),
            // A surrogate pair is its one character, a lone surrogate U+FFFD; valid without end.
            Arguments.of("rare", CardType.RESIDENT, Sex.FEMALE, Map.of(
                "name", Optional.of("\uD842\uDFB7田样本"),
                "ethnicGroup", code("01", "Han", "汉"),
                "birthDate", Optional.of(valid("19950228")),
                "address", Optional.of("示例省样本市\uFFFD演示区测试路9号"),
                "idNumber", Optional.of("99999919950228000X"),
                "issuingAuthority", Optional.of("样本市公安局演示分局"),
                "validFrom", Optional.of(valid("20150301")),
                "validTo", Optional.of(new CardDate("长期", CardDate.State.LONG_TERM, null)))));
    }

    static final Map<String, Function<IdCard, Optional<?>>> ACCESSORS = Map.ofEntries(
        Map.entry("name", IdCard::name), Map.entry("ethnicGroup", IdCard::ethnicGroup),
        Map.entry("country", IdCard::country), Map.entry("birthDate", IdCard::birthDate),
        Map.entry("validFrom", IdCard::validFrom), Map.entry("validTo", IdCard::validTo),
        Map.entry("issueDate", IdCard::issueDate), Map.entry("address", IdCard::address),
        Map.entry("idNumber", IdCard::idNumber), Map.entry("issuingAuthority", IdCard::issuingAuthority),
        Map.entry("passNumber", IdCard::passNumber), Map.entry("issueCount", IdCard::issueCount),
        Map.entry("englishName", IdCard::englishName), Map.entry("chineseName", IdCard::chineseName),
        Map.entry("permitNumber", IdCard::permitNumber), Map.entry("permitVersion", IdCard::permitVersion),
        Map.entry("authorityCode", IdCard::authorityCode));

    @ParameterizedTest(name = "{0}")
    @MethodSource("cards")
    void everySampleCardReadsTyped(String file, CardType type, Sex sex, Map<String, Optional<?>> expected)
        throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard(file);
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            IdCard card = reader.read();
            assertEquals(type, card.type());
            assertEquals(Optional.of(sex), card.sex());
            ACCESSORS.forEach((field, accessor) ->
                assertEquals(expected.getOrDefault(field, Optional.empty()), accessor.apply(card), field));
            // The code names and the day come through, not only the codes.
            card.ethnicGroup().ifPresent(g -> assertEquals(Optional.of("汉"), g.chineseName()));
            card.country().ifPresent(c -> assertEquals(Optional.empty(), c.englishName()));
            assertEquals(file.equals("rare"), card.validTo().orElseThrow().isLongTerm());
            assertEquals(file.equals("rare"), card.validTo().orElseThrow().date().isEmpty());

            // fields(): the library's names in the card's order, as text.
            assertEquals(card.idNumber().or(card::permitNumber).orElseThrow(),
                card.fields().getOrDefault("idNumber", card.fields().get("permitNumber")));
            assertEquals(card.birthDate().orElseThrow().cardText(), card.fields().get("birthDate"));
            assertEquals(Optional.empty(), card.field("noSuchField"));
            assertThrows(UnsupportedOperationException.class, () -> card.fields().put("name", "x"));

            assertEquals(256, card.textBlock().length);
            assertEquals(1024, card.photoBlock().length);
            assertEquals(Optional.empty(), card.fingerprintBlock());
            card.textBlock()[0] = 0; // a copy: the card stays as read
            Optional<byte[]> bmp = card.photoBmp();
            assertEquals(38862, bmp.orElseThrow().length);
            assertEquals('B', bmp.get()[0]);

            // No holder data in toString, whatever the field.
            String shown = card.toString();
            assertTrue(shown.contains(type.toString()), shown);
            for (String value : card.fields().values())
                if (value.length() > 2)
                    assertFalse(shown.contains(value), shown);
        }
    }

    @Test
    void cardsAreEqualWhenTheirBlocksAre() throws IOException {
        List<IdCard> cards = new ArrayList<>();
        for (String file : List.of("resident", "resident", "rare", "permit")) {
            try (EmulatorProcess emulator = EmulatorProcess.withCard(file);
                IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
                cards.add(reader.read());
                // Read with the fingerprint block (even an empty one: the permit has none) is another read.
                IdCard withFingerprint = reader.readWithFingerprint();
                assertNotEquals(cards.get(cards.size() - 1), withFingerprint, file);
                assertEquals(withFingerprint, reader.readWithFingerprint(), file);
            }
        }
        assertEquals(cards.get(0), cards.get(1));
        assertEquals(cards.get(0).hashCode(), cards.get(1).hashCode());
        for (IdCard card : cards) { // blocks kept and decoded again: the same card, field for field
            IdCard again = IdCard.fromBlocks(card.textBlock(), card.photoBlock(), null);
            assertEquals(card, again);
            assertEquals(card.fields(), again.fields());
            assertEquals(card.birthDate(), again.birthDate());
            assertEquals(card.toJson(), again.toJson());
        }
        assertEquals(CardType.RESIDENT, cards.get(2).type());
        assertNotEquals(cards.get(0), cards.get(2)); // the same layout, another text
        assertNotEquals(cards.get(0), cards.get(3));
    }

    @Test
    void theFingerprintBlockComesWithTheFingerprintRead() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("resident");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            IdCard card = reader.readWithFingerprint();
            assertEquals(1024, card.fingerprintBlock().orElseThrow().length);
            assertEquals(Optional.of("李测试"), card.name());
        }
    }

    @Test
    void theSamAnswersItsStatusAndIdentity() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            assertTrue(reader.samStatus());
            // 05 00 01 00 | 90 B7 32 01 | D2 04 00 00 | 2A 00 00 00
            assertEquals("0501" + 0x0132B790L + String.format("%010d", 1234) + 42, reader.samId());
        }
        try (EmulatorProcess emulator = EmulatorProcess.withCardAndFault("resident", "fail-status=0x41");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            assertFalse(reader.samStatus()); // the SAM says no: an answer, not a failure
        }
    }

    @Test
    void findingAndWaitingTellACardFromNone() throws Exception {
        try (EmulatorProcess emulator = EmulatorProcess.controlled("none");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            assertFalse(reader.findCard());
            assertTrue(reader.waitForCardAbsent(Duration.ZERO));
            long start = System.nanoTime();
            assertFalse(reader.waitForCard(Duration.ofMillis(300)));
            assertTrue(System.nanoTime() - start >= 300_000_000L);

            emulator.command("place permit");
            assertTrue(reader.findCard());
            assertTrue(reader.waitForCard(Duration.ofSeconds(5)));
            assertFalse(reader.waitForCardAbsent(Duration.ofMillis(200)));

            // The card leaves while the reader waits for that.
            ExecutorService pool = Executors.newSingleThreadExecutor();
            try {
                Future<Boolean> gone = pool.submit(() -> reader.waitForCardAbsent(Duration.ofSeconds(30)));
                Thread.sleep(200);
                assertFalse(gone.isDone());
                emulator.command("remove");
                assertTrue(gone.get(10, TimeUnit.SECONDS));
            } finally {
                pool.shutdownNow();
            }
        }
    }

    @Test
    void anInterruptedWaitThrowsAtOnceAndATimeoutDoesNot() throws Exception {
        try (EmulatorProcess emulator = EmulatorProcess.empty();
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            Thread.currentThread().interrupt(); // before the wait: it does not begin
            assertThrows(InterruptedException.class, () -> reader.waitForCard(Duration.ofSeconds(30)));
            assertFalse(Thread.interrupted(), "the interrupt is taken by the exception");

            Thread waiter = Thread.currentThread();
            Thread interrupter = new Thread(() -> {
                sleep(300);
                waiter.interrupt();
            });
            interrupter.start();
            long start = System.nanoTime();
            assertThrows(InterruptedException.class, () -> reader.waitForCard(Duration.ofSeconds(60)));
            long ms = (System.nanoTime() - start) / 1_000_000;
            assertTrue(ms >= 250 && ms < 10_000, ms + " ms");
            interrupter.join();
            // The reader goes on working after the interrupted wait.
            assertFalse(reader.waitForCard(Duration.ofMillis(50)));
        }
    }

    @Test
    void closingTheReaderEndsAWaitWithAnException() throws Exception {
        try (EmulatorProcess emulator = EmulatorProcess.empty()) {
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD);
            ExecutorService pool = Executors.newSingleThreadExecutor();
            try {
                Future<Boolean> waiting = pool.submit(() -> reader.waitForCard(Duration.ofSeconds(60)));
                Thread.sleep(200);
                reader.close();
                Exception e = assertThrows(Exception.class, () -> waiting.get(10, TimeUnit.SECONDS));
                ReaderException closed = (ReaderException) e.getCause();
                assertEquals(ReaderException.NOT_OPEN, closed.code());
            } finally {
                pool.shutdownNow();
            }
            assertDoesNotThrow(reader::close);
            ReaderException closed = assertThrows(ReaderException.class, reader::findCard);
            assertEquals(ReaderException.NOT_OPEN, closed.code());
            assertEquals(ReaderException.Step.OPEN, closed.step());
        }
    }

    @Test
    void readsFromSeveralThreadsOnOneReaderAllSucceed() throws Exception {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("permit");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), BAUD)) {
            ExecutorService pool = Executors.newFixedThreadPool(4);
            try {
                List<Future<IdCard>> reads = new ArrayList<>();
                for (int i = 0; i < 8; i++)
                    reads.add(pool.submit(reader::read));
                for (Future<IdCard> f : reads)
                    assertEquals(Optional.of("H99999999"), f.get().passNumber());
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
            IdCard card = IdCard.fromBlocks(Arrays.copyOf(text, 256), new byte[0], null);
            assertEquals(c[1], card.type(), "type character " + c[0]);
            assertEquals(String.valueOf(c[0]), card.typeCharacter());
            if (c[1] == CardType.UNKNOWN) {
                assertEquals(Map.of(), card.fields());
                assertEquals(Optional.empty(), card.name());
                assertEquals(Optional.empty(), card.sex());
            } else {
                assertEquals(c[1] == CardType.FOREIGNER, card.englishName().isPresent());
            }
        }
    }

    @Test
    void aShortTextBlockIsAnUnknownCardAndBlankFieldsAreEmpty() {
        byte[] text = new byte[2048];
        IdCard tooShort = IdCard.fromBlocks(Arrays.copyOf(text, 249), new byte[0], null);
        assertEquals(CardType.UNKNOWN, tooShort.type());
        assertEquals(Map.of(), tooShort.fields());
        assertArrayEquals(new byte[0], tooShort.photoBlock());
        assertEquals(Optional.empty(), tooShort.photoBmp());

        // A resident card of spaces: every field there, and blank.
        for (int i = 0; i < 256; i += 2)
            text[i] = ' ';
        IdCard blank = IdCard.fromBlocks(Arrays.copyOf(text, 256), new byte[0], null);
        assertEquals(CardType.RESIDENT, blank.type());
        assertEquals("", blank.fields().get("idNumber"));
        for (Function<IdCard, Optional<?>> accessor : ACCESSORS.values())
            assertEquals(Optional.empty(), accessor.apply(blank));
        assertEquals(Optional.empty(), blank.sex());

        // Blocks no read gives: refused, and told apart from a reader's failure.
        for (byte[][] blocks : new byte[][][] {{new byte[2049], new byte[0], null}, {text, new byte[2049], null},
                 {text, new byte[0], new byte[2049]}}) {
            ReaderException e = assertThrows(ReaderException.class, () -> IdCard.fromBlocks(blocks[0], blocks[1], blocks[2]));
            assertEquals(ReaderException.TEXT_BAD_BLOCK, e.code());
            assertEquals(ReaderException.Family.TEXT, e.family());
        }
        assertThrows(NullPointerException.class, () -> IdCard.fromBlocks(null, new byte[0], null));
    }

    static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
