// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import com.veyra.Zorave;

import java.io.IOException;
import java.nio.file.DirectoryIteratorException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.TreeMap;
import java.util.concurrent.atomic.AtomicLong;

/**
 * A card reader on a serial port or on USB. Every method may be called from several threads:
 * the reads on one reader run one after the other, and a wait lets other calls on the same
 * reader in between its searches; calls on different readers run in parallel. Failures throw
 * a {@link ReaderException} of the type that says what happened. Nothing is printed.
 *
 * <pre>{@code
 * try (IdCardReader reader = IdCardReader.openSerial("/dev/ttyUSB0")) {
 *     if (reader.waitForCard(Duration.ofSeconds(10)))
 *         System.out.println(reader.read().name().orElse("(no name)"));
 * }
 * }</pre>
 */
public final class IdCardReader implements AutoCloseable {
    /** The baud rate of {@link #openSerial(String)}, the readers' usual one. */
    public static final int DEFAULT_BAUD = 115200;

    private static final int EINVAL = 22;
    private static final int ERR_TIMEOUT = -104;
    private static final int POLL_MS = 100;
    private static final int SAM_ID_TEXT_MAX = 36;
    private static final int USB_LIST_CAPACITY = 16;

    private final AtomicLong handle; // 0 once closed
    // The blocks as read, before they are copied into the card; used under this reader's lock.
    private final byte[] textArea = new byte[Native.BLOCK_MAX_SIZE];
    private final byte[] photoArea = new byte[Native.BLOCK_MAX_SIZE];
    private byte[] fingerprintArea; // allocated by the first fingerprint read
    private final int[] numbers = new int[Native.READ_NUMBERS];
    private final int[] decoded = new int[Native.CARD_NUMBERS];

    private IdCardReader(long handle) {
        this.handle = new AtomicLong(handle);
    }

    /**
     * The readers this machine may have: the USB readers attached, then the serial ports of
     * USB-serial adapters and modem-class devices (/dev/ttyUSB*, /dev/ttyACM*) with their
     * /dev/serial/by-id names. Nothing is opened or sent: a serial port is listed whether or
     * not a reader is behind it.
     *
     * @return the readers and ports, USB first, each kind in the order of its names
     */
    public static List<ReaderInfo> list() {
        return list(Path.of("/dev"));
    }

    // Under another directory than /dev for the tests.
    static List<ReaderInfo> list(Path dev) {
        List<ReaderInfo> found = new ArrayList<>();
        int[] where = new int[2 * USB_LIST_CAPACITY];
        String[] serials = Native.listUsb(where);
        for (int i = 0; serials != null && i < serials.length; i++)
            found.add(ReaderInfo.usb(serials[i], where[2 * i], where[2 * i + 1]));
        TreeMap<Path, List<String>> ports = new TreeMap<>();
        Map<Path, List<String>> byTarget = new HashMap<>(); // a link names the port's real path
        for (String pattern : new String[] {"ttyUSB*", "ttyACM*"})
            for (Path port : entries(dev, pattern)) {
                List<String> links = new ArrayList<>();
                ports.put(port, links);
                realPath(port).ifPresent(real -> byTarget.put(real, links));
            }
        for (Path link : entries(dev.resolve("serial/by-id"), "*"))
            realPath(link).map(byTarget::get).ifPresent(links -> links.add(link.toString()));
        ports.forEach((port, links) -> {
            links.sort(null);
            found.add(ReaderInfo.serial(port.toString(), links));
        });
        return found;
    }

    private static Optional<Path> realPath(Path path) {
        try {
            return Optional.of(path.toRealPath());
        } catch (IOException e) {
            return Optional.empty(); // a link to nothing names no port
        }
    }

    private static List<Path> entries(Path dir, String glob) {
        List<Path> out = new ArrayList<>();
        if (!Files.isDirectory(dir))
            return out;
        try (DirectoryStream<Path> stream = Files.newDirectoryStream(dir, glob)) {
            stream.forEach(out::add);
        } catch (IOException | DirectoryIteratorException e) {
            // a directory that cannot be read, or not to its end, lists nothing
            out.clear();
        }
        return out;
    }

    /**
     * Opens the reader on a serial port at {@link #DEFAULT_BAUD}.
     *
     * @param port the port's path, for example "/dev/ttyUSB0"
     * @return the open reader
     * @throws ReaderException as {@link #openSerial(String, int)}
     */
    public static IdCardReader openSerial(String port) {
        return openSerial(port, DEFAULT_BAUD);
    }

    /**
     * Opens the reader on a serial port. On failure the exception's code is the system's error
     * number (family OPEN): {@link NoSuchReaderException} for a port that does not exist,
     * {@link NoAccessException} without permission or when another program or reader holds
     * the port; a plain ReaderException (22) for a null or empty port, a baud rate below 1,
     * or a path that is no serial port.
     *
     * @param port the port's path, for example "/dev/ttyUSB0"
     * @param baud the baud rate, for example 115200
     * @return the open reader
     */
    public static IdCardReader openSerial(String port, int baud) {
        if (port == null || port.isEmpty())
            throw ReaderException.of(ReaderException.Family.OPEN, EINVAL, ReaderException.Step.OPEN,
                "open serial reader: no port named");
        int[] reason = new int[1];
        long h = Native.openSerial(port, baud, reason);
        if (h == 0)
            throw ReaderException.of(ReaderException.Family.OPEN, reason[0], ReaderException.Step.OPEN,
                "open serial reader on " + port, NoAccessException.Fix.SERIAL);
        return new IdCardReader(h);
    }

    /**
     * Opens the first USB reader attached.
     *
     * @return the open reader
     * @throws ReaderException as {@link #openUsb(String)}
     */
    public static IdCardReader openUsb() {
        return openUsb(null);
    }

    /**
     * Opens the USB reader with that serial number. {@link NoSuchReaderException} (code 19)
     * when no such reader is attached; {@link NoAccessException} when it cannot be opened
     * (no permission, or another program holds it).
     *
     * @param serial the reader's serial number ({@link ReaderInfo#usbSerial()}); null or "" for the first reader
     * @return the open reader
     */
    public static IdCardReader openUsb(String serial) {
        int[] reason = new int[1];
        long h = Native.openUsb(serial, reason);
        if (h == 0)
            throw ReaderException.of(ReaderException.Family.OPEN, reason[0], ReaderException.Step.OPEN,
                serial == null || serial.isEmpty() ? "open USB reader" : "open USB reader " + serial,
                NoAccessException.Fix.USB);
        return new IdCardReader(h);
    }

    /**
     * Asks the reader's security module (SAM) whether it works.
     *
     * @return true when it works, false when it says it does not
     * @throws ReaderException when the reader does not answer or is closed
     */
    public boolean samStatus() {
        int result = Zorave.SDTGetSAMStatus(open());
        if (Native.resultClass(Native.FAMILY_SDT, result) == Native.CLASS_REFUSED)
            return false;
        ReaderException.check(ReaderException.Family.READER, result, ReaderException.Step.SAM, "SAM status");
        return true;
    }

    /**
     * The identity of the reader's security module.
     *
     * @return the identity as decimal text
     */
    public String samId() {
        byte[] text = new byte[SAM_ID_TEXT_MAX];
        ReaderException.check(ReaderException.Family.READER, Zorave.SDTGetSAMIDToStr(open(), text),
            ReaderException.Step.SAM, "read SAM identity");
        int end = 0;
        while (end < text.length && text[end] != 0)
            end++;
        return new String(text, 0, end, java.nio.charset.StandardCharsets.US_ASCII);
    }

    /**
     * Searches the field once.
     *
     * @return true when a card is in it, false when none is
     * @throws ReaderException when the reader fails (silent, a garbled reply, closed, refused)
     */
    public boolean findCard() {
        return answered(true, Native.waitForField(open(), true, 0, POLL_MS, 0));
    }

    /**
     * Searches the field until a card is in it or the time is up. Other calls on this reader
     * (from other threads) go in between the searches; {@link #close()} ends the wait with a
     * ReaderException.
     *
     * @param timeout how long to wait; {@link Duration#ZERO} searches once, a timeout of
     *     {@link Integer#MAX_VALUE} milliseconds or more waits without end
     * @return true when a card is there, false when the time is up
     * @throws InterruptedException when the waiting thread is interrupted (within milliseconds)
     * @throws ReaderException when the reader fails, not when it finds no card
     */
    public boolean waitForCard(Duration timeout) throws InterruptedException {
        return waitFor(true, timeout);
    }

    /**
     * Searches the field until no card is in it (the card has been taken away) or the time is
     * up; as {@link #waitForCard(Duration)}.
     *
     * @param timeout how long to wait, as for {@link #waitForCard(Duration)}
     * @return true when the field is empty, false when the time is up with a card still there
     * @throws InterruptedException when the waiting thread is interrupted
     */
    public boolean waitForCardAbsent(Duration timeout) throws InterruptedException {
        return waitFor(false, timeout);
    }

    private boolean waitFor(boolean card, Duration timeout) throws InterruptedException {
        long h = open();
        int ms = timeoutMs(timeout);
        return answered(card, ms == 0 ? Native.waitForField(h, card, 0, POLL_MS, 0)
            : CancellableWait.run(cancel -> Native.waitForField(h, card, ms, POLL_MS, cancel)));
    }

    // True when the field is as waited for, false when the time is up; throws for a failure.
    private static boolean answered(boolean card, int result) {
        if (result == ERR_TIMEOUT)
            return false;
        ReaderException.check(ReaderException.Family.READER, result, ReaderException.Step.FIND_CARD,
            card ? "find card" : "wait for the card to leave");
        return true;
    }

    static int timeoutMs(Duration timeout) {
        if (timeout.isNegative() || timeout.isZero())
            return 0;
        return timeout.compareTo(Duration.ofMillis(Integer.MAX_VALUE)) >= 0 ? -1 : (int) Math.max(1, timeout.toMillis());
    }

    /**
     * Finds, selects and reads the card in the field (text and photo; no fingerprint), in one
     * hold of the reader.
     *
     * @return the card
     * @throws NoCardException when there is no card (the exception's step says whether the search or the selection found none)
     */
    public IdCard read() {
        return readCard(false);
    }

    /**
     * As {@link #read()}, with the fingerprint block when the card carries one.
     *
     * @return the card
     */
    public IdCard readWithFingerprint() {
        return readCard(true);
    }

    /** Closes the reader; closing again does nothing. A wait on it ends with a ReaderException. */
    @Override
    public void close() {
        long h = handle.getAndSet(0);
        if (h != 0)
            Zorave.SDTClosDevice(h);
    }

    private synchronized IdCard readCard(boolean withFingerprint) {
        if (withFingerprint && fingerprintArea == null)
            fingerprintArea = new byte[Native.BLOCK_MAX_SIZE];
        byte[] fingerprint = withFingerprint ? fingerprintArea : null;
        numbers[Native.READ_RESULT] = ReaderException.INTERNAL; // unless the native gets to answer
        byte[] strings = Native.readCard(open(), textArea, photoArea, fingerprint, numbers, decoded);
        ReaderException.Step step = ReaderException.Step.ofRead(numbers[Native.READ_STEP]);
        ReaderException.check(ReaderException.Family.READER, numbers[Native.READ_RESULT], step,
            step.words(withFingerprint));
        return IdCard.of(textArea, numbers[0], photoArea, numbers[1], fingerprint, numbers[2], decoded, strings);
    }

    private long open() {
        long h = handle.get();
        if (h == 0)
            throw ReaderException.of(ReaderException.Family.READER, ReaderException.NOT_OPEN,
                ReaderException.Step.OPEN, "reader closed");
        return h;
    }
}
