package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.io.IOException;
import java.util.Optional;

import org.junit.jupiter.api.Test;

/** Run on a library with no photo decoder beside it. */
class NoDecoderTest {
    @Test
    void thePhotoIsEmptyWithoutTheDecoderAndTheRestReads() throws IOException {
        try (EmulatorProcess emulator = EmulatorProcess.withCard("resident");
            IdCardReader reader = IdCardReader.openSerial(emulator.port(), 115200)) {
            IdCard card = reader.read();
            assertEquals("李测试", card.name());
            assertEquals(1024, card.photoBlock().length);
            assertEquals(Optional.empty(), card.photoBmp());
            assertTrue(card.fields().containsKey("idNumber"));
        }
    }
}
