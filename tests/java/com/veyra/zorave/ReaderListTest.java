// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;

import org.junit.jupiter.api.Test;

/** The serial ports list() finds, in a directory laid out as /dev is. */
class ReaderListTest {
    private static final List<String> PORTS = List.of("ttyUSB1", "ttyUSB0", "ttyACM0", "ttyS0", "ttyAMA0", "null");
    private static final List<String> LINKS = List.of("usb-Reader_B-if00-port0", "usb-Reader_A-if00-port0", "usb-Gone-if00");

    // Whether this virtual machine lists the directory to its end: a 32-bit one under a 64-bit
    // kernel's emulation may not (its readdir cannot hold the kernel's 64-bit offsets).
    private static boolean listsToTheEnd(Path dir) {
        try (DirectoryStream<Path> stream = Files.newDirectoryStream(dir)) {
            stream.forEach(p -> { });
            return true;
        } catch (IOException | DirectoryIteratorException e) {
            return false;
        }
    }

    @Test
    void adaptersAndModemPortsWithTheirByIdNames() throws IOException {
        Path dev = Files.createTempDirectory("zorave_dev");
        Path byId = dev.resolve("serial/by-id");
        try {
            for (String name : PORTS)
                Files.createFile(dev.resolve(name));
            Files.createDirectories(byId);
            Files.createSymbolicLink(byId.resolve(LINKS.get(0)), Path.of("../../ttyUSB0"));
            Files.createSymbolicLink(byId.resolve(LINKS.get(1)), Path.of("../../ttyUSB0"));
            Files.createSymbolicLink(byId.resolve(LINKS.get(2)), Path.of("../../ttyUSB7"));
            assumeTrue(listsToTheEnd(dev) && listsToTheEnd(byId),
                "this virtual machine cannot list a directory to its end here; the listing is tested where it can");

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
            for (String link : LINKS)
                Files.deleteIfExists(byId.resolve(link));
            Files.deleteIfExists(byId);
            Files.deleteIfExists(dev.resolve("serial"));
            for (String name : PORTS)
                Files.deleteIfExists(dev.resolve(name));
            Files.delete(dev);
        }
    }
}
