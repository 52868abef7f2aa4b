// SPDX-License-Identifier: Apache-2.0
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
 * {@code java.library.path}. The library's version must then be this jar's or a later one
 * of the same major version. When the library cannot be loaded or its version does not fit,
 * the class cannot be initialised and the {@link UnsatisfiedLinkError} says why in words.
 */
public final class Zorave {
    /** System property naming the library file to load. */
    public static final String LIBRARY_PROPERTY = "zuzarizez.library";

    /** A card-module method not offered through Java. */
    public static final int ERR_STUB = -2;
    /** An array, object or string the method needs is null; nothing was called or written. */
    public static final int ERR_NULL = -3;
    /** An output does not fit its array (or a size exceeds its array); nothing was written. */
    public static final int ERR_FIT = -4;
    /** The library failed inside; nothing was written. */
    public static final int ERR_INTERNAL = -1000;

    static {
        String file = System.getProperty(LIBRARY_PROPERTY);
        boolean named = file != null && !file.isEmpty();
        try {
            if (named)
                System.load(file);
            else
                System.loadLibrary("zuzarizez");
        } catch (UnsatisfiedLinkError e) {
            UnsatisfiedLinkError error = new UnsatisfiedLinkError("cannot load the zuzarizez library: "
                    + (named ? "the file named by -D" + LIBRARY_PROPERTY + "=" + file
                            : "-D" + LIBRARY_PROPERTY + " names no file")
                    + ", and System.loadLibrary(\"zuzarizez\") needs libzuzarizez.so on java.library.path ("
                    + System.getProperty("java.library.path") + "): " + e.getMessage());
            error.initCause(e);
            throw error;
        }
        String library;
        try {
            library = libraryVersion();
        } catch (UnsatisfiedLinkError e) {
            library = null; // a library from before the version check
        }
        String mismatch = versionMismatch(JarVersion.VERSION, library);
        if (mismatch != null)
            throw new UnsatisfiedLinkError(mismatch + " (loaded " + (named ? file : "by System.loadLibrary(\"zuzarizez\")")
                    + "): install the library of the jar's release");
    }

    private Zorave() {
    }

    private static native String libraryVersion();

    /**
     * Whether a library of version {@code library} serves a jar of version {@code jar}: the
     * same major version, and not older. Returns null when it does, else the mismatch in words.
     */
    static String versionMismatch(String jar, String library) {
        int[] j = versionNumbers(jar), l = library == null ? null : versionNumbers(library);
        String needs = "zorave.jar " + jar + " needs libzuzarizez " + jar + " or a later " + j[0] + ".x";
        if (l == null)
            return needs + ", and the library loaded "
                    + (library == null ? "is older (it tells no version)" : "tells the version \"" + library + "\"");
        boolean older = l[1] < j[1] || (l[1] == j[1] && l[2] < j[2]);
        return l[0] != j[0] || older ? needs + ", and the library loaded is " + library : null;
    }

    // major, minor, patch of "1.2.3"; null for anything else.
    private static int[] versionNumbers(String version) {
        String[] parts = version.split("\\.", -1);
        if (parts.length != 3)
            return null;
        int[] n = new int[3];
        for (int i = 0; i < 3; i++) {
            if (!parts[i].matches("[0-9]{1,9}"))
                return null;
            n[i] = Integer.parseInt(parts[i]);
        }
        return n;
    }

    // ---- devices ----

    /**
     * Enumerates the USB readers (through SDT_EnumDevice, which also prints its count on
     * standard output; {@link com.veyra.zorave.IdCardReader#list()} prints nothing) and
     * remembers the records for {@link #SDTOpenDevice(XUsbDevice)}.
     *
     * @return 16 objects, the first ones the readers found (the rest repeat older records or
     *     zeros), or null when there is none
     */
    public static native XUsbDevice[] SDTEnumDevice();

    /**
     * Opens the USB reader of the last enumeration whose vid, pid, bus_number and
     * device_address equal the object's (serialNumber is not compared).
     *
     * @param device the reader, as the enumeration described it
     * @return its handle, or 0: no match (also without an earlier enumeration), open failed, or device null
     */
    public static native long SDTOpenDevice(XUsbDevice device);

    /**
     * Opens the serial reader on a port.
     *
     * @param port the port's path, for example "/dev/ttyUSB0"
     * @param baud the baud rate, for example 115200
     * @return its handle; 0 when it failed or port is null or empty
     */
    public static native long SDTOpenDevice2(String port, int baud);

    /**
     * Closes a reader.
     *
     * @param handle the reader
     * @return 0, or -1 for a handle that is not open (a second close included)
     */
    public static native int SDTClosDevice(long handle);

    // ---- SAM ----

    /**
     * Resets the SAM.
     *
     * @param handle the reader
     * @return 0x90 on success
     */
    public static native int SDTResetSAM(long handle);

    /**
     * Asks the SAM's status.
     *
     * @param handle the reader
     * @return 0x90 when it works
     */
    public static native int SDTGetSAMStatus(long handle);

    /**
     * Reads the SAM's 16-byte identity.
     *
     * @param handle the reader
     * @param id receives the identity at its start (at least 16 bytes, else -4); untouched on failure
     * @return 0x90 on success; -3 when id is null
     */
    public static native int SDTGetSAMID(long handle, byte[] id);

    /**
     * Reads the SAM identity as decimal text (16 to 36 ASCII digits, no terminator).
     *
     * @param handle the reader
     * @param text receives the text at its start; the rest of it is untouched
     * @return 0x90 on success; -4 when the text does not fit, -3 when text is null
     */
    public static native int SDTGetSAMIDToStr(long handle, byte[] text);

    // ---- card search and reading ----

    /**
     * Searches the field.
     *
     * @param handle the reader
     * @param out not written; may be null
     * @return 0x9F (159) when a card is there
     */
    public static native int SDTStartFindIDCard(long handle, byte[] out);

    /**
     * Selects the card found.
     *
     * @param handle the reader
     * @param out not written; may be null
     * @return 0x90 on success
     */
    public static native int SDTSelectIDCard(long handle, byte[] out);

    /**
     * Reads the text and photo blocks. Nothing is written unless it succeeds.
     *
     * @param handle the reader
     * @param text receives the text block
     * @param textLen receives the text block's length in element 0
     * @param photo receives the photo block
     * @param photoLen receives the photo block's length in element 0
     * @return 0x90 on success; -4 (nothing written) when a block is longer than its array or
     *     a length array is empty; -3 when an array is null
     */
    public static native int SDTReadBaseMsg(long handle, byte[] text, int[] textLen, byte[] photo, int[] photoLen);

    /**
     * As {@link #SDTReadBaseMsg}, with the fingerprint block (length 0 when the card has none).
     *
     * @param handle the reader; 0 gives -1 before anything else
     * @param text receives the text block
     * @param textLen receives the text block's length in element 0
     * @param photo receives the photo block
     * @param photoLen receives the photo block's length in element 0
     * @param fingerprint receives the fingerprint block
     * @param fingerprintLen receives the fingerprint block's length in element 0
     * @return as {@link #SDTReadBaseMsg}
     */
    public static native int SDTReadBaseFPMsg(long handle, byte[] text, int[] textLen, byte[] photo, int[] photoLen,
            byte[] fingerprint, int[] fingerprintLen);

    // ---- photo ----

    /**
     * Decodes the photo block into a bare 102 x 126 image (38556 bytes, R, G, B) through the
     * decoder module libwlt.so next to the library.
     *
     * @param wlt the 1024-byte photo block
     * @param image receives the image
     * @param imageSize image's usable size, at least 38556
     * @return 1 on success; -4 when imageSize exceeds image's length or wlt is shorter than
     *     1024 bytes; -100 when an array is null or imageSize is below 38556; -101 when the
     *     decoder is not installed
     */
    public static native int SDTWlt2Bgr24(byte[] wlt, byte[] image, int imageSize);

    /**
     * As {@link #SDTWlt2Bgr24}, into a complete BMP file image (38862 bytes).
     *
     * @param wlt the 1024-byte photo block
     * @param image receives the BMP file
     * @param imageSize image's usable size, at least 38862
     * @return as {@link #SDTWlt2Bgr24}
     */
    public static native int SDTWlt2BmpBuffer(byte[] wlt, byte[] image, int imageSize);

    // ---- log ----

    /**
     * Sets the log's level, destination and file.
     *
     * @param level 3 DEBUG .. 7 silent
     * @param type 1 standard output, 2 the file
     * @param fileName the log file; null or empty keeps the file set before
     */
    public static native void SDTConfigLog(int level, int type, String fileName);

    /**
     * Sets the log level.
     *
     * @param level 3 DEBUG .. 7 silent
     */
    public static native void SetLogLevel(int level);

    // ---- card module ----

    /**
     * Reads an IC card's serial number.
     *
     * @param handle the reader
     * @param first the request, 0x26 or 0x52 (low 8 bits)
     * @param second the option, 0 or 1 (low 8 bits)
     * @param serial receives the serial number in element 0; needs 16 elements, else -4
     * @return 0 on success; -3 when serial is null
     */
    public static native int VYMFReadICCardSnr(long handle, int first, int second, int[] serial);

    /**
     * Reads an identity card's serial number as 16 hexadecimal characters.
     *
     * @param handle the reader
     * @param serial receives the characters (16 bytes, else -4)
     * @return 0 on success; -3 when serial is null
     */
    public static native int VYMFReadIDCardSnr(long handle, byte[] serial);

    /**
     * Not offered through Java; the C export VYMF_SetDevNum does the work.
     *
     * @param handle the reader
     * @param number not used
     * @return -2
     */
    public static native int VYMFSetDevNum(long handle, byte[] number);

    /**
     * Not offered through Java; the C export VYMF_GetDevNum does the work.
     *
     * @param handle the reader
     * @param first not used
     * @param number not used
     * @return -2
     */
    public static native int VYMFGetDevNum(long handle, byte[] first, byte[] number);

    /**
     * Not offered through Java; the C export VYMF_GetDevVersionNum does the work.
     *
     * @param handle the reader
     * @param version not used
     * @return -2
     */
    public static native int VYMFGetDevVersionNum(long handle, byte[] version);

    /**
     * Not offered through Java; the C export VYMF_FindCard does the work.
     *
     * @param handle the reader
     * @param request not used
     * @param cardType not used
     * @return -2
     */
    public static native int VYMFFindCard(long handle, int request, int[] cardType);

    /**
     * Not offered through Java; the C export VYMF_AntiCard does the work.
     *
     * @param handle the reader
     * @param first not used
     * @param serial not used
     * @return -2
     */
    public static native int VYMFAntiCard(long handle, byte[] first, int[] serial);

    /**
     * Not offered through Java; the C export VYMF_SelectCard does the work.
     *
     * @param handle the reader
     * @param serial not used
     * @param answer not used
     * @return -2
     */
    public static native int VYMFSelectCard(long handle, int serial, int[] answer);

    /**
     * Not offered through Java; the C export VYMF_Halt does the work.
     *
     * @param handle the reader
     * @return -2
     */
    public static native int VYMFHalt(long handle);

    /**
     * Not offered through Java; the C export VYMF_RDY_Read does the work.
     *
     * @param handle the reader
     * @param flag1 not used
     * @param flag2 not used
     * @param count not used
     * @param block not used
     * @param key not used
     * @param serial not used
     * @param blockData not used
     * @param length not used
     * @return -2
     */
    public static native int VYMFRDYRead(long handle, int flag1, int flag2, int count, int block, String key,
            int[] serial, byte[] blockData, int[] length);

    /**
     * Not offered through Java; the C export VYMF_RDY_Write does the work.
     *
     * @param handle the reader
     * @param flag1 not used
     * @param flag2 not used
     * @param count not used
     * @param block not used
     * @param key not used
     * @param blockData not used
     * @param dataLength not used
     * @param serial not used
     * @return -2
     */
    public static native int VYMFRDYWrite(long handle, int flag1, int flag2, int count, int block, String key,
            byte[] blockData, int dataLength, int[] serial);

    /**
     * Not offered through Java; the C export VYMF_ReadIDCardDNCode does the work.
     *
     * @param handle the reader
     * @param text not used
     * @return -2
     */
    public static native int VYMFReadIDCardDNCode(long handle, byte[] text);

    /**
     * Not offered through Java; the C export VYMF_ReadBankCardNum does the work.
     *
     * @param handle the reader
     * @param digits not used
     * @param capacity not used
     * @return -2
     */
    public static native int VYMFReadBankCardNum(long handle, byte[] digits, int capacity);

    // ---- card text ----
    // Each writes UTF-8 fields, each followed by a 0 byte, to the start of its arrays and
    // returns 1. A field of n characters needs 3n + 1 bytes (46 for 15, 106 for 35, 181 for
    // 60, 4 for 1); the text block at least 250. A shorter array gives -4 and nothing is
    // written; a null array -3. Padding is not trimmed.

    /**
     * The card-type character (offset 248): "J" permit, "I" foreigner, else resident.
     *
     * @param text the text block, at least 250 bytes
     * @param cardType receives the character (4 bytes)
     * @return 1; -4 or -3 as for every text native
     */
    public static native int SDTDumpCardType(byte[] text, byte[] cardType);

    /**
     * The resident identity card's nine fields.
     *
     * @param text the text block, at least 250 bytes
     * @param name receives the name (46 bytes)
     * @param sex receives the sex code (4 bytes)
     * @param nation receives the ethnic group code (7 bytes)
     * @param birth receives the date of birth (25 bytes)
     * @param address receives the address (106 bytes)
     * @param idNumber receives the identity number (55 bytes)
     * @param authority receives the issuing authority (46 bytes)
     * @param validFrom receives the first day of validity (25 bytes)
     * @param validTo receives the end of validity (25 bytes)
     * @return 1; -4 or -3 as for every text native
     */
    public static native int SDTDumpCN(byte[] text, byte[] name, byte[] sex, byte[] nation, byte[] birth,
            byte[] address, byte[] idNumber, byte[] authority, byte[] validFrom, byte[] validTo);

    /**
     * The residence permit's ten fields, in the positions of {@link #SDTDumpCN}.
     *
     * @param text the text block, at least 250 bytes
     * @param name receives the name (46 bytes)
     * @param sex receives the sex code (4 bytes)
     * @param unusedNation receives nothing; may be null
     * @param birth receives the date of birth (25 bytes)
     * @param address receives the address (106 bytes)
     * @param idNumber receives the identity number (55 bytes)
     * @param authority receives the issuing authority (46 bytes)
     * @param validFrom receives the first day of validity (25 bytes)
     * @param validTo receives the end of validity (25 bytes)
     * @param passNumber receives the pass number (28 bytes)
     * @param issueCount receives the issue count (7 bytes)
     * @param unusedLast receives nothing; may be null
     * @return 1; -4 or -3 as for every text native
     */
    public static native int SDTDumpGAT(byte[] text, byte[] name, byte[] sex, byte[] unusedNation, byte[] birth,
            byte[] address, byte[] idNumber, byte[] authority, byte[] validFrom, byte[] validTo, byte[] passNumber,
            byte[] issueCount, byte[] unusedLast);

    /**
     * The foreigner's permanent residence permit's eleven fields.
     *
     * @param text the text block, at least 250 bytes
     * @param englishName receives the English name (181 bytes)
     * @param sex receives the sex code (4 bytes)
     * @param permitNumber receives the permit number (46 bytes)
     * @param country receives the country code (10 bytes)
     * @param chineseName receives the Chinese name (46 bytes)
     * @param issueDate receives the day of issue (25 bytes)
     * @param validTo receives the end of validity (25 bytes)
     * @param birth receives the date of birth (25 bytes)
     * @param version receives the permit's version (7 bytes)
     * @param authorityCode receives the authority's code (13 bytes)
     * @param cardType receives the card-type character (4 bytes)
     * @return 1; -4 or -3 as for every text native
     */
    public static native int SDTDumpPRP(byte[] text, byte[] englishName, byte[] sex, byte[] permitNumber,
            byte[] country, byte[] chineseName, byte[] issueDate, byte[] validTo, byte[] birth, byte[] version,
            byte[] authorityCode, byte[] cardType);

    /** {@link #SDTCardToJson} flag: the photo as a base64 BMP file. */
    public static final int JSON_PHOTO = 1;
    /** {@link #SDTCardToJson} flag: the fingerprint block in base64. */
    public static final int JSON_FINGERPRINT = 2;
    /** {@link #SDTCardToJson} flag: indented over several lines. */
    public static final int JSON_INDENT = 4;

    /**
     * The card's JSON as the library renders it for every face.
     *
     * @param text the text block (the whole array, at most 2048 bytes)
     * @param photo the photo block (the whole array, at most 2048 bytes)
     * @param fingerprint the fingerprint block; null when not read
     * @param flags {@link #JSON_PHOTO}, {@link #JSON_FINGERPRINT}, {@link #JSON_INDENT} or'ed
     * @return the JSON's UTF-8 bytes; null for a null or longer block or unknown flags
     */
    public static native byte[] SDTCardToJson(byte[] text, byte[] photo, byte[] fingerprint, int flags);
}
