// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/**
 * The natives of this API; they live in the same library as {@link com.veyra.Zorave}, which
 * loads it and checks its version. Handles, cancellations and watchers are the library's
 * pointers as longs, 0 for none; only this package's classes hold them.
 */
final class Native {
    static {
        try {
            Class.forName("com.veyra.Zorave", true, Native.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            throw new NoClassDefFoundError("com.veyra.Zorave");
        }
    }

    // Code families (ZZ_FAMILY_*).
    static final int FAMILY_SDT = 1;
    static final int FAMILY_PHOTO = 3;
    static final int FAMILY_TEXT = 4;
    static final int FAMILY_OPEN = 6;

    // Result classes (ZZ_ResultClass).
    static final int CLASS_SUCCESS = 0;
    static final int CLASS_NO_CARD = 1;
    static final int CLASS_REFUSED = 2;
    static final int CLASS_NO_REPLY = 3;
    static final int CLASS_LINE_LOST = 4;
    static final int CLASS_NO_READER = 7;
    static final int CLASS_NO_ACCESS = 8;

    static final int BLOCK_MAX_SIZE = 2048;
    static final int FIELD_COUNT = 18;
    /** Ints of a decoded card: layout, field count, then five a field (see {@link #readCard}). */
    static final int CARD_NUMBERS = 2 + 5 * FIELD_COUNT;
    /** Ints of {@link #readCard}: three block lengths, the step, the result. */
    static final int READ_NUMBERS = 5;
    static final int READ_STEP = 3;
    static final int READ_RESULT = 4;
    /** Ints of {@link #watcherNext}: kind, family, result, step, three block lengths, the call's result. */
    static final int EVENT_NUMBERS = 8;
    static final int EVENT_RESULT = 7;
    static final int WATCH_FINGERPRINT = 1;

    private Native() {
    }

    /** The library's sentence for a result code of a family (SDT_ResultText). */
    static native String resultText(int family, int code);

    /** The same in the language of a language tag such as "zh-CN" (SDT_ResultTextIn). */
    static native String resultTextIn(int family, int code, String language);

    /** What a result code of a family means: one of the CLASS_ values (SDT_ResultClass). */
    static native int resultClass(int family, int code);

    /** Opens a serial reader; on failure returns 0 and puts errno into reason[0]. */
    static native long openSerial(String port, int baud, int[] reason);

    /** Opens the USB reader with that serial number (null or "": the first); as openSerial. */
    static native long openUsb(String serial, int[] reason);

    /** The USB readers' serial numbers; bus and address of reader i into busAndAddress[2i], [2i + 1]. */
    static native String[] listUsb(int[] busAndAddress);

    /**
     * SDT_ReadCard into the blocks (each BLOCK_MAX_SIZE bytes; fingerprint null: not read);
     * numbers (READ_NUMBERS): the block lengths on success, the step and the result. On
     * success returns the card decoded from the text block: into card (CARD_NUMBERS) its
     * layout, field count, and per field in the card's order kind, date state, year, month,
     * day; returned, the strings, each ended by a 0 byte: the card-type character, then per
     * field its name, value, English and Chinese name ("" for none). Otherwise null.
     */
    static native byte[] readCard(long handle, byte[] text, byte[] photo, byte[] fingerprint, int[] numbers,
            int[] card);

    /** SDT_DecodeCard of the whole text array: into numbers and returned as {@link #readCard}; null when refused. */
    static native byte[] decodeCard(byte[] text, int[] numbers);

    static native long cancelCreate();

    static native void cancel(long cancel);

    static native void cancelDestroy(long cancel);

    /** Until a card is in the field (card true; 0x9F) or none is (0x90): SDT_WaitForCard's results. */
    static native int waitForField(long handle, boolean card, int timeoutMs, int pollMs, long cancel);

    static native long watchSerial(String path, int baud, int pollMs, int flags);

    static native long watchUsb(String serial, int pollMs, int flags);

    /**
     * SDT_WatcherNext: numbers (EVENT_NUMBERS) and the blocks (BLOCK_MAX_SIZE each) of a
     * placed card; for a placed card its decoding, into card and returned, as {@link #readCard}.
     */
    static native byte[] watcherNext(long watcher, int timeoutMs, int[] numbers, byte[] text, byte[] photo,
            byte[] fingerprint, int[] card);

    static native void watcherCancel(long watcher);

    static native void watcherClose(long watcher);
}
