// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.util.Locale;
import java.util.Objects;

/**
 * A failed reader operation: the library's result code, the step that failed and, as the
 * message, what failed and what the code means in words, for example "select card: no card in
 * the field to select (it left?)". Compare {@link #code()} (with the constants below) or the
 * exception's type, never the message.
 *
 * <p>The type says what happened, as the library classes the code: {@link NoCardException},
 * {@link NoSuchReaderException}, {@link NoAccessException}, {@link ReaderLostException},
 * {@link RefusedException} and {@link NoReplyException}. Any other failure (a garbled reply,
 * a closed reader, a failure inside the library) is a plain {@code ReaderException}.
 */
public class ReaderException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** The reader answered a command with success. */
    public static final int SW_SUCCESS = 0x90;
    /** The search found a card in the field. */
    public static final int SW_CARD_FOUND = 0x9F;
    /** The reader's status: the search found no card. */
    public static final int SW_NO_CARD = 0x80;
    /** The reader's status: there is no card to select. */
    public static final int SW_NO_CARD_TO_SELECT = 0x81;
    /** The reader is not open: closed, or a handle the library refuses. */
    public static final int NOT_OPEN = -1;
    /** No complete reply came (the reader fell silent). */
    public static final int NO_REPLY = 2;
    /** The command could not be sent: the line is gone. */
    public static final int NOT_SENT = 3;
    /** The reply does not begin as a reply does. */
    public static final int BAD_REPLY = 33;
    /** The reply's checksum is wrong. */
    public static final int BAD_CHECKSUM = 0x10;
    /** The reply's data do not fit the command (a search answered with plain success too). */
    public static final int REPLY_LAYOUT = -103;
    /** The library failed inside the call. */
    public static final int INTERNAL = -1000;
    /** Photo decoding: the decoder module libwlt.so is not installed next to the library. */
    public static final int PHOTO_NO_DECODER = -101;
    /** Card text: the text block cannot be decoded. */
    public static final int TEXT_BAD_BLOCK = -100;

    /** Code families, as the library groups its results. */
    public enum Family {
        /** Reader commands: the reader's status byte, exchange codes 2, 3, 33, checksum 16, -1 not open. */
        READER(Native.FAMILY_SDT),
        /** Photo decoding: -100 bad arguments, -101 decoder not installed, others the decoder's. */
        PHOTO(Native.FAMILY_PHOTO),
        /** Card text: -100 the text block cannot be decoded. */
        TEXT(Native.FAMILY_TEXT),
        /** Opening a reader: the system's error number (2 no such port, 13 permission denied, 16 busy, 19 no reader). */
        OPEN(Native.FAMILY_OPEN);

        final int id;

        Family(int id) {
            this.id = id;
        }
    }

    /** The step of an operation that failed. */
    public enum Step {
        /** Opening the reader. */
        OPEN,
        /** A command to the reader's security module. */
        SAM,
        /** Searching the field for a card. */
        FIND_CARD,
        /** Selecting the card found. */
        SELECT_CARD,
        /** Reading the card's blocks. */
        READ_BLOCKS,
        /** Decoding the card's text block. */
        DECODE,
        /** Decoding the card's photo. */
        PHOTO;

        // What failed in a card read, in words.
        String words(boolean withFingerprint) {
            switch (this) {
            case FIND_CARD:
                return "find card";
            case SELECT_CARD:
                return "select card";
            default:
                return withFingerprint ? "read card with fingerprint" : "read card";
            }
        }

        // SDT_ReadCard's and the watcher's step (ZZ_READ_STEP_*; 0 when none ran: the reader was refused).
        static Step ofRead(int step) {
            switch (step) {
            case 2:
                return SELECT_CARD;
            case 3:
                return READ_BLOCKS;
            default:
                return FIND_CARD;
            }
        }
    }

    /** The code's family. */
    private final Family family;
    /** The library's result code. */
    private final int code;
    /** The step that failed. */
    private final Step step;

    /**
     * For the subclasses of this package; {@link #of} picks the type.
     *
     * @param family the code's family
     * @param code the library's result code
     * @param step the step that failed
     * @param message what failed and why, in words
     */
    ReaderException(Family family, int code, Step step, String message) {
        super(message);
        this.family = family;
        this.code = code;
        this.step = step;
    }

    /** The exception of the type the library's class of the code says, worded "what: sentence". */
    static ReaderException of(Family family, int code, Step step, String what) {
        return of(family, code, step, what, null);
    }

    /** As {@link #of(Family, int, Step, String)}; a {@link NoAccessException} ends with the fix (opens only). */
    static ReaderException of(Family family, int code, Step step, String what, NoAccessException.Fix fix) {
        String message = what + ": " + Native.resultText(family.id, code);
        switch (Native.resultClass(family.id, code)) {
        case Native.CLASS_NO_CARD:
            return new NoCardException(family, code, step, message);
        case Native.CLASS_NO_READER:
            return new NoSuchReaderException(family, code, step, message);
        case Native.CLASS_NO_ACCESS:
            return new NoAccessException(family, code, step, message, fix);
        case Native.CLASS_LINE_LOST:
            return new ReaderLostException(family, code, step, message);
        case Native.CLASS_REFUSED:
            return new RefusedException(family, code, step, message);
        case Native.CLASS_NO_REPLY:
            return new NoReplyException(family, code, step, message);
        default:
            return new ReaderException(family, code, step, message);
        }
    }

    /** Throws the exception for a result that is not a success. */
    static void check(Family family, int code, Step step, String what) {
        if (Native.resultClass(family.id, code) != Native.CLASS_SUCCESS)
            throw of(family, code, step, what);
    }

    /**
     * Why it failed, in the library's words for the code and in the locale's language: Simplified
     * Chinese for a Chinese locale that writes it ({@code Locale.SIMPLIFIED_CHINESE},
     * {@code zh-CN}, {@code zh-SG}, {@code zh-Hans}), English for any other. The host's default
     * locale plays no part.
     *
     * @param locale the language wanted
     * @return the sentence, for example "感应区内没有卡"
     */
    public String reason(Locale locale) {
        return Native.resultTextIn(family.id, code, Objects.requireNonNull(locale, "locale").toLanguageTag());
    }

    /**
     * The library's result code (for {@link Family#OPEN}: the system's error number).
     *
     * @return the code
     */
    public int code() {
        return code;
    }

    /**
     * Which kind of operation the code comes from.
     *
     * @return the family
     */
    public Family family() {
        return family;
    }

    /**
     * The step that failed: for a card read, the search, the selection or the read of the blocks.
     *
     * @return the step
     */
    public Step step() {
        return step;
    }
}
