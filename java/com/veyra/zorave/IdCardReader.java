package com.veyra.zorave;

import com.veyra.XUsbDevice;
import com.veyra.Zorave;

import java.time.Duration;

/**
 * A card reader on a serial port or on USB. Every method may be called from several threads;
 * the calls on one reader run one after the other (a whole {@link #read()} included), calls
 * on different readers in parallel. Failures throw {@link ReaderException}.
 *
 * <pre>{@code
 * try (IdCardReader reader = IdCardReader.openSerial("/dev/ttyUSB0", 115200)) {
 *     if (reader.waitForCard(Duration.ofSeconds(10)))
 *         System.out.println(reader.read().name());
 * }
 * }</pre>
 */
public final class IdCardReader implements AutoCloseable {
    private static final int SW_SUCCESS = 0x90;
    private static final int SW_CARD_FOUND = 0x9F;
    private static final int NOT_OPEN = -1;
    private static final int REPLY_LAYOUT = -103;
    private static final int ENODEV = 19;
    private static final int EINVAL = 22;
    private static final int BLOCK_MAX_SIZE = 2048;
    private static final int SAM_ID_TEXT_MAX = 36;
    private static final Duration POLL_INTERVAL = Duration.ofMillis(100);

    private long handle; // 0 once closed
    // The blocks as read, before they are copied into the card; used under this reader's lock.
    private final byte[] textArea = new byte[BLOCK_MAX_SIZE];
    private final byte[] photoArea = new byte[BLOCK_MAX_SIZE];
    private byte[] fingerprintArea; // allocated by the first fingerprint read
    private final int[] textLen = new int[1];
    private final int[] photoLen = new int[1];
    private final int[] fingerprintLen = new int[1];

    private IdCardReader(long handle) {
        this.handle = handle;
    }

    /**
     * Opens the reader on a serial port, for example "/dev/ttyUSB0" at 115200 baud. On failure
     * the exception's code is the system's error number (family OPEN): 2 no such port, 13
     * permission denied, 25 not a serial port, 16 port busy; 22 for a null or empty port.
     */
    public static IdCardReader openSerial(String port, int baud) {
        if (port == null || port.isEmpty())
            throw new ReaderException(ReaderException.Family.OPEN, EINVAL, "open serial reader: no port named");
        int[] reason = new int[1];
        long handle = Native.openSerial(port, baud, reason);
        if (handle == 0)
            throw new ReaderException(ReaderException.Family.OPEN, reason[0], "open serial reader on " + port);
        return new IdCardReader(handle);
    }

    /**
     * Opens the first USB reader found. Code 19 (no such reader, family OPEN) when none is
     * attached or it cannot be opened (the USB path reports no finer reason).
     */
    public static IdCardReader openUsb() {
        XUsbDevice[] devices = Zorave.SDTEnumDevice();
        if (devices == null)
            throw new ReaderException(ReaderException.Family.OPEN, ENODEV, "open USB reader: none attached");
        long handle = Zorave.SDTOpenDevice(devices[0]);
        if (handle == 0)
            throw new ReaderException(ReaderException.Family.OPEN, ENODEV, "open USB reader on bus "
                + devices[0].bus_number + " address " + devices[0].device_address);
        return new IdCardReader(handle);
    }

    /** The identity of the reader's security module as decimal text. */
    public synchronized String samId() {
        byte[] text = new byte[SAM_ID_TEXT_MAX];
        expect(Zorave.SDTGetSAMIDToStr(open(), text), "read SAM identity");
        int end = 0;
        while (end < text.length && text[end] != 0)
            end++;
        return new String(text, 0, end, java.nio.charset.StandardCharsets.US_ASCII);
    }

    /**
     * Searches the field until a card is in it or the time is up: true when a card is there.
     * Throws when the reader fails (silent, corrupted reply, closed, any status but "no card"),
     * not when it finds no card.
     */
    public synchronized boolean waitForCard(Duration timeout) {
        long deadline = System.nanoTime() + timeout.toNanos();
        while (true) {
            int result = search(open());
            if (result == SW_CARD_FOUND)
                return true;
            if (Native.resultClass(Native.FAMILY_SDT, result) != Native.CLASS_NO_CARD)
                throw new ReaderException(ReaderException.Family.READER, result, "find card");
            long left = deadline - System.nanoTime();
            if (left <= 0)
                return false;
            try {
                wait(Math.max(1, Math.min(POLL_INTERVAL.toMillis(), left / 1_000_000)));
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return false;
            }
        }
    }

    /** Finds, selects and reads the card in the field (text and photo; no fingerprint). */
    public synchronized IdCard read() {
        return readCard(false);
    }

    /** As {@link #read()}, with the fingerprint block when the card carries one. */
    public synchronized IdCard readWithFingerprint() {
        return readCard(true);
    }

    /** Closes the reader; closing again does nothing. */
    @Override
    public synchronized void close() {
        if (handle != 0)
            Zorave.SDTClosDevice(handle);
        handle = 0;
    }

    private IdCard readCard(boolean withFingerprint) {
        long h = open();
        expect(search(h), "find card");
        expect(Zorave.SDTSelectIDCard(h, null), "select card");
        if (!withFingerprint) {
            expect(Zorave.SDTReadBaseMsg(h, textArea, textLen, photoArea, photoLen), "read card");
            return IdCard.ofBlocks(textArea, textLen[0], photoArea, photoLen[0], null, 0);
        }
        if (fingerprintArea == null)
            fingerprintArea = new byte[BLOCK_MAX_SIZE];
        expect(Zorave.SDTReadBaseFPMsg(h, textArea, textLen, photoArea, photoLen, fingerprintArea, fingerprintLen),
            "read card with fingerprint");
        return IdCard.ofBlocks(textArea, textLen[0], photoArea, photoLen[0], fingerprintArea, fingerprintLen[0]);
    }

    private long open() {
        if (handle == 0)
            throw new ReaderException(ReaderException.Family.READER, NOT_OPEN, "reader closed");
        return handle;
    }

    private static void expect(int result, String what) {
        if (Native.resultClass(Native.FAMILY_SDT, result) != Native.CLASS_SUCCESS)
            throw new ReaderException(ReaderException.Family.READER, result, what);
    }

    // A search answered with plain success names no card: a malformed reply, as the library says.
    private static int search(long h) {
        int result = Zorave.SDTStartFindIDCard(h, null);
        return result == SW_SUCCESS ? REPLY_LAYOUT : result;
    }
}
