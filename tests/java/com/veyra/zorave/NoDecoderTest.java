// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Optional;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Run on a library with no photo decoder beside it. */
class NoDecoderTest {
    @Test
    void thePhotoIsEmptyWithoutTheDecoderAndTheRestReads() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("resident");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), 115200)) {
            IdCard card = reader.read();
            assertEquals(Optional.of("李测试"), card.name());
            assertEquals(1024, card.photoBlock().length);
            assertEquals(Optional.empty(), card.photoBmp());
            assertTrue(card.idNumber().isPresent());
        }
    }

    /** The library's JSON, byte for byte the committed object that sdtcard read --json gives. */
    @ParameterizedTest
    @ValueSource(strings = {"resident", "permit", "foreigner", "rare"})
    void toJsonIsTheLibrarysObject(String sample) throws IOException {
        String expected = Files.readString(Path.of(System.getProperty("zorave.expected"), sample + ".json"),
            StandardCharsets.UTF_8);
        try (EmulatorProcess emulator = EmulatorProcess.withCard(sample);
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), 115200)) {
            assertEquals(expected, reader.readWithFingerprint().toJson() + "\n");
        }
    }
}
