// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/**
 * Watches one reader on a thread of its own and calls a listener for each event: a card
 * placed (and read), removed, a read that failed, the reader lost and back. Built on the
 * library's watcher, which opens the reader, searches its field every 100 ms and opens the
 * reader again by itself when it goes; a serial reader is reopened by the path given (a
 * /dev/serial/by-id name keeps working when the adapter is plugged in again).
 *
 * <pre>{@code
 * try (CardWatcher watcher = CardWatcher.watchSerial("/dev/ttyUSB0", 115200, event -> {
 *         event.card().ifPresent(card -> show(card));
 *     })) {
 *     ...
 * }
 * }</pre>
 *
 * <p>A reader that cannot be opened is no error: the first event is then READER_LOST.
 * {@link #close()} ends the watching within milliseconds on a reader that answers (up to the
 * exchange's silence limit on one that does not) and closes the reader.
 */
public final class CardWatcher implements AutoCloseable {
    private static final int POLL_MS = 100;
    private static final int WITHOUT_END = -1;

    private final long watcher; // the library's, closed by the thread when it ends
    private final CardListener listener;
    private final Thread thread;
    private boolean ended; // the thread has closed the library's watcher; guarded by this

    private CardWatcher(long watcher, CardListener listener, String name) {
        this.watcher = watcher;
        this.listener = listener;
        thread = new Thread(this::run, "zorave watcher " + name);
        thread.start();
    }

    /**
     * Watches the reader on a serial port.
     *
     * @param port the port's path, for example "/dev/ttyUSB0" or a /dev/serial/by-id name
     * @param baud the baud rate, for example 115200
     * @param listener called on the watcher's thread for each event
     * @return the running watcher
     * @throws IllegalArgumentException for a null or empty port
     */
    public static CardWatcher watchSerial(String port, int baud, CardListener listener) {
        if (port == null || port.isEmpty())
            throw new IllegalArgumentException("no port named");
        return start(Native.watchSerial(port, baud, POLL_MS, 0), listener, port);
    }

    /**
     * Watches a USB reader.
     *
     * @param serial the reader's serial number; null or "" for the first USB reader attached (at each reopen)
     * @param listener called on the watcher's thread for each event
     * @return the running watcher
     */
    public static CardWatcher watchUsb(String serial, CardListener listener) {
        return start(Native.watchUsb(serial, POLL_MS, 0), listener, serial == null || serial.isEmpty() ? "USB" : serial);
    }

    private static CardWatcher start(long watcher, CardListener listener, String name) {
        if (listener == null) {
            Native.watcherClose(watcher);
            throw new NullPointerException("listener");
        }
        if (watcher == 0)
            throw ReaderException.of(ReaderException.Family.READER, ReaderException.INTERNAL,
                ReaderException.Step.OPEN, "watch " + name);
        return new CardWatcher(watcher, listener, name);
    }

    private void run() {
        int[] n = new int[Native.EVENT_NUMBERS];
        byte[] text = new byte[Native.BLOCK_MAX_SIZE];
        byte[] photo = new byte[Native.BLOCK_MAX_SIZE];
        byte[] fingerprint = new byte[Native.BLOCK_MAX_SIZE];
        int[] card = new int[Native.CARD_NUMBERS];
        try {
            // Until close() cancels it; then (or on any other failure) the thread ends.
            while (true) {
                n[Native.EVENT_RESULT] = ReaderException.INTERNAL; // unless the native gets to answer
                byte[] strings = Native.watcherNext(watcher, WITHOUT_END, n, text, photo, fingerprint, card);
                if (n[Native.EVENT_RESULT] != ReaderException.SW_SUCCESS)
                    break;
                CardEvent event = event(n, text, photo, card, strings);
                try {
                    listener.onEvent(event);
                } catch (RuntimeException | Error e) {
                    thread.getUncaughtExceptionHandler().uncaughtException(thread, e);
                }
            }
        } finally {
            synchronized (this) {
                Native.watcherClose(watcher);
                ended = true;
            }
        }
    }

    private static CardEvent event(int[] n, byte[] text, byte[] photo, int[] card, byte[] strings) {
        CardEvent.Kind kind = CardEvent.Kind.values()[n[0] - 1]; // ZZ_EVENT_* count from 1
        switch (kind) {
        case CARD_PLACED:
            return new CardEvent(kind, IdCard.of(text, n[4], photo, n[5], null, 0, card, strings), null);
        case READ_FAILED:
            ReaderException.Step step = ReaderException.Step.ofRead(n[3]);
            return new CardEvent(kind, null, ReaderException.of(ReaderException.Family.READER, n[2], step,
                step.words(false)));
        case READER_LOST:
            boolean opening = n[1] == Native.FAMILY_OPEN;
            return new CardEvent(kind, null, ReaderException.of(opening ? ReaderException.Family.OPEN
                : ReaderException.Family.READER, n[2], opening ? ReaderException.Step.OPEN : ReaderException.Step.FIND_CARD,
                opening ? "open reader" : "reader lost"));
        default:
            return new CardEvent(kind, null, null);
        }
    }

    /**
     * Stops watching and closes the reader. From another thread it returns once the watcher's
     * thread has ended (the listener's call under way included), which an interrupt does not
     * cut short (the interrupt stays set); from the listener itself it returns at once and no
     * further event comes. Closing again does nothing.
     */
    @Override
    public void close() {
        synchronized (this) {
            if (!ended)
                Native.watcherCancel(watcher);
        }
        if (Thread.currentThread() == thread)
            return;
        boolean interrupted = false;
        while (true) {
            try {
                thread.join();
                break;
            } catch (InterruptedException e) {
                interrupted = true;
            }
        }
        if (interrupted)
            Thread.currentThread().interrupt();
    }
}
