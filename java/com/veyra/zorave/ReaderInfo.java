// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.OptionalInt;

/**
 * A reader this machine may have, as {@link IdCardReader#list()} finds it: a serial port
 * (which may or may not have a reader behind it: nothing is sent to find out) or a USB reader.
 */
public final class ReaderInfo {
    /** How the reader is attached. */
    public enum Kind {
        /** A serial port: a USB-serial adapter (/dev/ttyUSB*) or a modem-class device (/dev/ttyACM*). */
        SERIAL,
        /** A USB reader (vendor 0x0400, product 0xC35A). */
        USB
    }

    private final Kind kind;
    private final String port;
    private final List<String> links;
    private final String usbSerial;
    private final int bus;
    private final int address;

    private ReaderInfo(Kind kind, String port, List<String> links, String usbSerial, int bus, int address) {
        this.kind = kind;
        this.port = port;
        this.links = links;
        this.usbSerial = usbSerial;
        this.bus = bus;
        this.address = address;
    }

    static ReaderInfo serial(String port, List<String> links) {
        return new ReaderInfo(Kind.SERIAL, port, List.copyOf(links), null, 0, 0);
    }

    static ReaderInfo usb(String serial, int bus, int address) {
        return new ReaderInfo(Kind.USB, null, List.of(), serial, bus, address);
    }

    /**
     * How the reader is attached.
     *
     * @return the kind
     */
    public Kind kind() {
        return kind;
    }

    /**
     * The serial port's path.
     *
     * @return for example "/dev/ttyUSB0"; empty for a USB reader
     */
    public Optional<String> port() {
        return Optional.ofNullable(port);
    }

    /**
     * The names udev gives the serial port under /dev/serial/by-id, which stay the same when
     * the adapter is plugged in again.
     *
     * @return the links to the port; none for a USB reader
     */
    public List<String> links() {
        return links;
    }

    /**
     * The USB reader's serial number.
     *
     * @return the serial number; empty for a serial port or a USB reader whose serial could not be read
     */
    public Optional<String> usbSerial() {
        return usbSerial == null || usbSerial.isEmpty() ? Optional.empty() : Optional.of(usbSerial);
    }

    /**
     * The USB bus number.
     *
     * @return the bus; empty for a serial port
     */
    public OptionalInt usbBus() {
        return kind == Kind.USB ? OptionalInt.of(bus) : OptionalInt.empty();
    }

    /**
     * The USB device address on its bus.
     *
     * @return the address; empty for a serial port
     */
    public OptionalInt usbAddress() {
        return kind == Kind.USB ? OptionalInt.of(address) : OptionalInt.empty();
    }

    /**
     * Opens this reader: a serial port at 115200 baud, a USB reader by its serial number (the
     * first USB reader when it has none).
     *
     * @return the open reader
     * @throws ReaderException when it cannot be opened
     */
    public IdCardReader open() {
        return kind == Kind.SERIAL ? IdCardReader.openSerial(port) : IdCardReader.openUsb(usbSerial);
    }

    /** Equal when they name the same port, or the same USB reader at the same place. */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof ReaderInfo))
            return false;
        ReaderInfo o = (ReaderInfo) other;
        return kind == o.kind && Objects.equals(port, o.port) && links.equals(o.links)
            && Objects.equals(usbSerial, o.usbSerial) && bus == o.bus && address == o.address;
    }

    @Override
    public int hashCode() {
        return Objects.hash(kind, port, links, usbSerial, bus, address);
    }

    /** For example "serial /dev/ttyUSB0" or "USB ZZEMU0001 on bus 1 address 2". */
    @Override
    public String toString() {
        return kind == Kind.SERIAL ? "serial " + port
            : "USB " + (usbSerial.isEmpty() ? "(no serial)" : usbSerial) + " on bus " + bus + " address " + address;
    }
}
