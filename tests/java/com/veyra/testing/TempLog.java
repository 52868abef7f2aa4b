// SPDX-License-Identifier: Apache-2.0
package com.veyra.testing;

import com.veyra.Zorave;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;

/** A log file of the library's own for one test: DEBUG and up while open, silent and removed after. */
public final class TempLog implements AutoCloseable {
    private final Path file;

    public TempLog() throws IOException {
        file = Files.createTempFile("zorave_log", ".txt");
        Zorave.SDTConfigLog(3, 2, file.toString());
    }

    public Path file() {
        return file;
    }

    /** Everything logged so far, and forgets it. */
    public String take() throws IOException {
        String text = Files.readString(file, StandardCharsets.UTF_8);
        Files.write(file, new byte[0]);
        return text;
    }

    @Override
    public void close() throws IOException {
        Zorave.SetLogLevel(7);
        Files.deleteIfExists(file);
    }
}
