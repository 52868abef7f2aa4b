package com.veyra;

/**
 * The native interface of the reader library, one static method per native. Results are the
 * library's codes, unchanged, or one of the codes of the binding itself:
 * <ul>
 * <li>{@link #ERR_STUB} (-2): a card-module method not offered through Java;</li>
 * <li>{@link #ERR_NULL} (-3): an array, object or string the method needs is null; nothing
 * was called or written;</li>
 * <li>{@link #ERR_FIT} (-4): an output does not fit its array (or a size exceeds its array);
 * nothing was written;</li>
 * <li>{@link #ERR_INTERNAL} (-1000): the library failed inside; nothing was written.</li>
 * </ul>
 * No method throws an exception of its own. A reader handle is a {@code long}; 0 is no reader.
 * A long that no open returned, or the handle of a closed reader, is refused with -1 by
 * every method that takes a handle, and never crashes the virtual machine.
 *
 * <p>Loading: when the system property {@value #LIBRARY_PROPERTY} names a file, that file is
 * loaded ({@code -Dzuzarizez.library=/usr/lib/x86_64-linux-gnu/libzuzarizez.so.1});
 * otherwise {@code System.loadLibrary("zuzarizez")} looks for {@code libzuzarizez.so} on
 * {@code java.library.path}. When that fails, the class cannot be initialised and the
 * {@link UnsatisfiedLinkError} names both ways.
 */
public final class Zorave {
    /** System property naming the library file to load. */
    public static final String LIBRARY_PROPERTY = "zuzarizez.library";

    public static final int ERR_STUB = -2;
    public static final int ERR_NULL = -3;
    public static final int ERR_FIT = -4;
    public static final int ERR_INTERNAL = -1000;

    static {
        String file = System.getProperty(LIBRARY_PROPERTY);
        try {
            if (file != null && !file.isEmpty())
                System.load(file);
            else
                System.loadLibrary("zuzarizez");
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot load the zuzarizez library: "
                    + (file != null && !file.isEmpty() ? "the file named by -D" + LIBRARY_PROPERTY + "=" + file
                            : "-D" + LIBRARY_PROPERTY + " names no file")
                    + ", and System.loadLibrary(\"zuzarizez\") needs libzuzarizez.so on java.library.path ("
                    + System.getProperty("java.library.path") + "): " + e.getMessage());
            error.initCause(e);
            throw error;
        }
    }

    private Zorave() {
    }

    // ---- devices ----

    /**
     * Enumerates the USB readers. Returns 16 objects, the first ones the readers found (the
     * rest repeat older records or zeros), or null when there is none. Remembers the records
     * for {@link #SDTOpenDevice(XUsbDevice)}.
     */
    public static native XUsbDevice[] SDTEnumDevice();

    /**
     * Opens the USB reader of the last enumeration whose vid, pid, bus_number and
     * device_address equal the object's (serialNumber is not compared). Returns its handle,
     * or 0: no match (also without an earlier enumeration), open failed, or device null.
     */
    public static native long SDTOpenDevice(XUsbDevice device);

    /** Opens the serial reader on port at baud. Returns its handle; 0 when it failed or port is null or empty. */
    public static native long SDTOpenDevice2(String port, int baud);

    /** Closes a reader: 0, or -1 for a handle that is not open (a second close included). */
    public static native int SDTClosDevice(long handle);

    // ---- SAM ----

    /** Resets the SAM: 0x90 on success. */
    public static native int SDTResetSAM(long handle);

    /** The SAM's status: 0x90 when it works. */
    public static native int SDTGetSAMStatus(long handle);

    /**
     * The SAM's 16-byte identity into the start of id (at least 16 bytes, else -4). 0x90 on
     * success; id untouched otherwise. -3 when id is null.
     */
    public static native int SDTGetSAMID(long handle, byte[] id);

    /**
     * The SAM identity as decimal text (16 to 36 ASCII digits, no terminator) into the start
     * of text; -4 when the text does not fit, -3 when text is null. The rest of text is untouched.
     */
    public static native int SDTGetSAMIDToStr(long handle, byte[] text);

    // ---- card search and reading ----

    /** Searches the field: 0x9F (159) when a card is there. out is not written and may be null. */
    public static native int SDTStartFindIDCard(long handle, byte[] out);

    /** Selects the card found: 0x90. out is not written and may be null. */
    public static native int SDTSelectIDCard(long handle, byte[] out);

    /**
     * Reads the text block into text and its length into textLen[0], the photo block into
     * photo and its length into photoLen[0]. 0x90 on success; otherwise nothing is written.
     * -4 (nothing written) when a block is longer than its array or a length array is empty;
     * -3 when an array is null.
     */
    public static native int SDTReadBaseMsg(long handle, byte[] text, int[] textLen, byte[] photo, int[] photoLen);

    /**
     * As {@link #SDTReadBaseMsg}, with the fingerprint block (length 0 when the card has none).
     * A zero handle gives -1 before anything else.
     */
    public static native int SDTReadBaseFPMsg(long handle, byte[] text, int[] textLen, byte[] photo, int[] photoLen,
            byte[] fingerprint, int[] fingerprintLen);

    // ---- photo ----

    /**
     * Decodes the photo block wlt into a bare 102 x 126 image (38556 bytes, R, G, B) through
     * the decoder module libwlt.so next to the library. imageSize is image's usable size:
     * -4 when it exceeds image's length or wlt is shorter than the 1024-byte photo block;
     * -100 when an array is null or imageSize is below
     * 38556; -101 when the decoder is not installed; 1 on success.
     */
    public static native int SDTWlt2Bgr24(byte[] wlt, byte[] image, int imageSize);

    /** As {@link #SDTWlt2Bgr24}, into a complete BMP file image (38862 bytes). */
    public static native int SDTWlt2BmpBuffer(byte[] wlt, byte[] image, int imageSize);

    // ---- log ----

    /**
     * Sets the log level (3 DEBUG .. 7 silent), type (1 console, 2 file) and file; a null or
     * empty fileName keeps the file set before.
     */
    public static native void SDTConfigLog(int level, int type, String fileName);

    /** Sets the log level. */
    public static native void SetLogLevel(int level);

    // ---- card module ----

    /**
     * An IC card's serial number into serial[0], with request 0x26 or 0x52 and option 0 or 1
     * (low 8 bits of each). serial needs 16 elements, else -4; -3 when null. 0 on success.
     */
    public static native int VYMFReadICCardSnr(long handle, int first, int second, int[] serial);

    /**
     * An identity card's serial number as 16 hexadecimal characters into serial (16 bytes, else
     * -4; -3 when null). 0 on success.
     */
    public static native int VYMFReadIDCardSnr(long handle, byte[] serial);

    /** Returns -2; the C export VYMF_SetDevNum does the work. */
    public static native int VYMFSetDevNum(long handle, byte[] number);

    /** Returns -2; the C export VYMF_GetDevNum does the work. */
    public static native int VYMFGetDevNum(long handle, byte[] first, byte[] number);

    /** Returns -2; the C export VYMF_GetDevVersionNum does the work. */
    public static native int VYMFGetDevVersionNum(long handle, byte[] version);

    /** Returns -2; the C export VYMF_FindCard does the work (cardType[0]: the card's type). */
    public static native int VYMFFindCard(long handle, int request, int[] cardType);

    /** Returns -2; the C export VYMF_AntiCard does the work. */
    public static native int VYMFAntiCard(long handle, byte[] first, int[] serial);

    /** Returns -2; the C export VYMF_SelectCard does the work. */
    public static native int VYMFSelectCard(long handle, int serial, int[] answer);

    /** Returns -2; the C export VYMF_Halt does the work. */
    public static native int VYMFHalt(long handle);

    /** Returns -2; the C export VYMF_RDY_Read does the work (length[0]: capacity in, bytes read out). */
    public static native int VYMFRDYRead(long handle, int flag1, int flag2, int count, int block, String key,
            int[] serial, byte[] blockData, int[] length);

    /** Returns -2; the C export VYMF_RDY_Write does the work. */
    public static native int VYMFRDYWrite(long handle, int flag1, int flag2, int count, int block, String key,
            byte[] blockData, int dataLength, int[] serial);

    /** Returns -2; the C export VYMF_ReadIDCardDNCode does the work. */
    public static native int VYMFReadIDCardDNCode(long handle, byte[] text);

    /** Returns -2; the C export VYMF_ReadBankCardNum does the work. */
    public static native int VYMFReadBankCardNum(long handle, byte[] digits, int capacity);

    // ---- card text ----
    // Each writes UTF-8 fields, each followed by a 0 byte, to the start of its arrays and
    // returns 1. A field of n characters needs 3n + 1 bytes (46 for 15, 106 for 35, 181 for
    // 60, 4 for 1); the text block at least 250. A shorter array gives -4 and nothing is
    // written; a null array -3. Padding is not trimmed.

    /** The card-type character (offset 248): "J" permit, "I" foreigner, else resident. */
    public static native int SDTDumpCardType(byte[] text, byte[] cardType);

    /** The resident identity card's nine fields. */
    public static native int SDTDumpCN(byte[] text, byte[] name, byte[] sex, byte[] nation, byte[] birth,
            byte[] address, byte[] idNumber, byte[] authority, byte[] validFrom, byte[] validTo);

    /**
     * The residence permit's ten fields, in the positions of {@link #SDTDumpCN}: unusedNation
     * and unusedLast receive nothing and may be null.
     */
    public static native int SDTDumpGAT(byte[] text, byte[] name, byte[] sex, byte[] unusedNation, byte[] birth,
            byte[] address, byte[] idNumber, byte[] authority, byte[] validFrom, byte[] validTo, byte[] passNumber,
            byte[] issueCount, byte[] unusedLast);

    /** The foreigner's permanent residence permit's eleven fields. */
    public static native int SDTDumpPRP(byte[] text, byte[] englishName, byte[] sex, byte[] permitNumber,
            byte[] country, byte[] chineseName, byte[] issueDate, byte[] validTo, byte[] birth, byte[] version,
            byte[] authorityCode, byte[] cardType);

    /** {@link #SDTCardToJson} flags: the photo as base64 BMP, the fingerprint block, indented. */
    public static final int JSON_PHOTO = 1, JSON_FINGERPRINT = 2, JSON_INDENT = 4;

    /**
     * The card's JSON as the library renders it for every face (UTF-8 bytes), from its text
     * and photo blocks (whole arrays, at most 2048 bytes each) and its fingerprint block (null
     * when not read); null for a null or longer block or unknown flags.
     */
    public static native byte[] SDTCardToJson(byte[] text, byte[] photo, byte[] fingerprint, int flags);
}
