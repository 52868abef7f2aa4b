package com.veyra.zorave;

/** The natives of this API; they live in the same library as {@link com.veyra.Zorave}, which loads it. */
final class Native {
    static {
        try {
            Class.forName("com.veyra.Zorave", true, Native.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            throw new NoClassDefFoundError("com.veyra.Zorave");
        }
    }

    static final int FAMILY_SDT = 1;
    static final int FAMILY_PHOTO = 3;
    static final int FAMILY_TEXT = 4;
    static final int FAMILY_OPEN = 6;

    // Result classes (ZZ_ResultClass).
    static final int CLASS_SUCCESS = 0;
    static final int CLASS_NO_CARD = 1;

    private Native() {
    }

    /** The library's sentence for a result code of a family (SDT_ResultText). */
    static native String resultText(int family, int code);

    /** What a result code of a family means: one of the CLASS_ values (SDT_ResultClass). */
    static native int resultClass(int family, int code);

    /** Opens a serial reader; on failure returns 0 and puts errno into reason[0]. */
    static native long openSerial(String port, int baud, int[] reason);
}
