// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;

import org.junit.jupiter.api.Test;

/** The serial ports list() finds, in a directory laid out as /dev is. */
class ReaderListTest {
    @Test
    void adaptersAndModemPortsWithTheirByIdNames() throws IOException {
        Path dev = Files.createTempDirectory("zorave_dev");
        try {
            for (String name : List.of("ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyAMA0", "null"))
                Files.createFile(dev.resolve(name));
            Path byId = Files.createDirectories(dev.resolve("serial/by-id"));
            Files.createSymbolicLink(byId.resolve("usb-Reader_B-if00-port0"), Path.of("../../ttyUSB0"));
            Files.createSymbolicLink(byId.resolve("usb-Reader_A-if00-port0"), Path.of("../../ttyUSB0"));
            Files.createSymbolicLink(byId.resolve("usb-Gone-if00"), Path.of("../../ttyUSB7"));

            // No USB reader is attached here: only the ports, in the order of their names.
            List<ReaderInfo> found = IdCardReader.list(dev);
            assertEquals(List.of(dev + "/ttyACM0", dev + "/ttyUSB0", dev + "/ttyUSB1"),
                found.stream().map(r -> r.port().orElseThrow()).collect(Collectors.toList()));
            for (ReaderInfo r : found) {
                assertEquals(ReaderInfo.Kind.SERIAL, r.kind());
                assertEquals(true, r.usbSerial().isEmpty() && r.usbBus().isEmpty());
            }
            assertEquals(List.of(byId + "/usb-Reader_A-if00-port0", byId + "/usb-Reader_B-if00-port0"),
                found.get(1).links());
            assertEquals(List.of(), found.get(0).links());
        } finally {
            try (Stream<Path> files = Files.walk(dev)) {
                files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }
}
