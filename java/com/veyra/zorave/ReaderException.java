package com.veyra.zorave;

/**
 * A failed reader operation: the library's result code and, as the message, what failed and
 * what the code means in words, for example "select card: no card in the field to select (it
 * left?)". Compare {@link #code()}, never the message.
 */
public class ReaderException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** Code families, as the library groups its results. */
    public enum Family {
        /** Reader commands: the reader's status byte, exchange codes 2, 3, 33, checksum 16, -1 not open. */
        READER(Native.FAMILY_SDT),
        /** Photo decoding: -100 bad arguments, -101 decoder not installed, others the decoder's. */
        PHOTO(Native.FAMILY_PHOTO),
        /** Card text: -100 text block too short. */
        TEXT(Native.FAMILY_TEXT),
        /** Opening a reader: the system's error number (2 no such port, 13 permission denied, 25 not a port, 16 busy, 19 no reader). */
        OPEN(Native.FAMILY_OPEN);

        final int id;

        Family(int id) {
            this.id = id;
        }
    }

    private final Family family;
    private final int code;

    ReaderException(Family family, int code, String what) {
        super(what + ": " + Native.resultText(family.id, code));
        this.family = family;
        this.code = code;
    }

    /** The library's result code (for {@link Family#OPEN}: the system's error number). */
    public int code() {
        return code;
    }

    /** Which kind of operation the code comes from. */
    public Family family() {
        return family;
    }
}
