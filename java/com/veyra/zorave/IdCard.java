package com.veyra.zorave;

import com.veyra.Zorave;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Optional;

/**
 * One card as read: its layout, its text fields by name (padding trimmed; codes and dates
 * exactly as the card holds them, dates as YYYYMMDD), and its raw blocks. Immutable and safe
 * to share between threads; the byte arrays handed out are copies. The text is decoded
 * into fields when they are first asked for (type, name or fields), not by the read.
 * {@link #toJson()} gives the library's JSON, with code names and checked dates.
 *
 * <p>Field names by layout, the library's (those of the JSON), in the card's order:
 * <ul>
 * <li>RESIDENT: name, sex, ethnicGroup, birthDate, address, idNumber, issuingAuthority,
 * validFrom, validTo</li>
 * <li>PERMIT: name, sex, birthDate, address, idNumber, issuingAuthority, validFrom, validTo,
 * passNumber, issueCount</li>
 * <li>FOREIGNER: englishName, chineseName, sex, birthDate, country, permitNumber, issueDate,
 * validTo, permitVersion, authorityCode</li>
 * <li>UNKNOWN: none</li>
 * </ul>
 */
public final class IdCard {
    // Names in the order of each dump's outputs; null for an output that is no field.
    private static final String[] RESIDENT_FIELDS = {"name", "sex", "ethnicGroup", "birthDate", "address",
        "idNumber", "issuingAuthority", "validFrom", "validTo"};
    private static final int[] RESIDENT_CHARS = {15, 1, 2, 8, 35, 18, 15, 8, 8};
    private static final String[] PERMIT_FIELDS = {"name", "sex", "birthDate", "address", "idNumber",
        "issuingAuthority", "validFrom", "validTo", "passNumber", "issueCount"};
    private static final int[] PERMIT_CHARS = {15, 1, 8, 35, 18, 15, 8, 8, 9, 2};
    private static final String[] FOREIGNER_FIELDS = {"englishName", "sex", "permitNumber", "country",
        "chineseName", "issueDate", "validTo", "birthDate", "permitVersion", "authorityCode", null};
    private static final int[] FOREIGNER_CHARS = {60, 1, 15, 3, 15, 8, 8, 8, 2, 4, 1};
    // The card's order of the foreigner's outputs, as the library gives its fields.
    private static final int[] FOREIGNER_ORDER = {0, 4, 1, 7, 3, 2, 5, 6, 8, 9};

    static final int TEXT_MIN_SIZE = 250;
    private static final int TEXT_TOO_SHORT = -100;
    private static final int WLT_SIZE = 1024;
    private static final int BMP_SIZE = 38862;
    private static final int PHOTO_OK = 1;
    private static final int PHOTO_NO_DECODER = -101;

    /** The text block's layout and fields, decoded on first use. */
    private static final class Decoded {
        final CardType type;
        final Map<String, String> fields;

        Decoded(byte[] text) {
            byte[][] typeOut = outputs(new int[] {1});
            Zorave.SDTDumpCardType(text, typeOut[0]);
            type = CardType.of(utf8(typeOut[0]));
            fields = Collections.unmodifiableMap(decode(type, text));
        }
    }

    // Decoding twice on two threads at once gives equal results: no lock needed.
    private volatile Decoded decoded;
    private final byte[] text;
    private final byte[] photo;
    private final byte[] fingerprint; // null: not read

    /** A card of the first bytes of each block as read (copied); fingerprint null when not read. */
    static IdCard ofBlocks(byte[] text, int textLen, byte[] photo, int photoLen, byte[] fingerprint,
        int fingerprintLen) {
        return new IdCard(Arrays.copyOf(text, textLen), Arrays.copyOf(photo, photoLen),
            fingerprint == null ? null : Arrays.copyOf(fingerprint, fingerprintLen));
    }

    // Takes the arrays as they are: the caller hands over copies.
    private IdCard(byte[] text, byte[] photo, byte[] fingerprint) {
        this.text = text;
        this.photo = photo;
        this.fingerprint = fingerprint;
        if (text.length < TEXT_MIN_SIZE)
            throw new ReaderException(ReaderException.Family.TEXT, TEXT_TOO_SHORT,
                "decode card text of " + text.length + " bytes");
    }

    private Decoded decoded() {
        Decoded d = decoded;
        if (d == null)
            decoded = d = new Decoded(text);
        return d;
    }

    private static Map<String, String> decode(CardType type, byte[] text) {
        String[] names;
        byte[][] out;
        int[] order = null;
        switch (type) {
        case PERMIT:
            names = PERMIT_FIELDS;
            out = outputs(PERMIT_CHARS);
            Zorave.SDTDumpGAT(text, out[0], out[1], null, out[2], out[3], out[4], out[5], out[6], out[7], out[8],
                out[9], null);
            break;
        case FOREIGNER:
            names = FOREIGNER_FIELDS;
            order = FOREIGNER_ORDER;
            out = outputs(FOREIGNER_CHARS);
            Zorave.SDTDumpPRP(text, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8], out[9],
                out[10]);
            break;
        case RESIDENT:
            names = RESIDENT_FIELDS;
            out = outputs(RESIDENT_CHARS);
            Zorave.SDTDumpCN(text, out[0], out[1], out[2], out[3], out[4], out[5], out[6], out[7], out[8]);
            break;
        default: // read as any layout, it would give another card's fields
            return new LinkedHashMap<>();
        }
        Map<String, String> map = new LinkedHashMap<>();
        for (int i = 0; i < (order == null ? names.length : order.length); i++) {
            int k = order == null ? i : order[i];
            map.put(names[k], trimSpaces(utf8(out[k])));
        }
        return map;
    }

    // Only U+0020, as the library trims: the card pads with it.
    private static String trimSpaces(String s) {
        int begin = 0, end = s.length();
        while (begin < end && s.charAt(begin) == ' ')
            begin++;
        while (end > begin && s.charAt(end - 1) == ' ')
            end--;
        return s.substring(begin, end);
    }

    private static byte[][] outputs(int[] chars) {
        byte[][] out = new byte[chars.length][];
        for (int k = 0; k < chars.length; k++)
            out[k] = new byte[3 * chars[k] + 1];
        return out;
    }

    private static String utf8(byte[] field) {
        int end = 0;
        while (end < field.length && field[end] != 0)
            end++;
        return new String(field, 0, end, StandardCharsets.UTF_8);
    }

    /** The card's layout. */
    public CardType type() {
        return decoded().type;
    }

    /**
     * The holder's name: "name", or for a foreigner "chineseName" when the card has one, else
     * "englishName"; null for a card of type UNKNOWN.
     */
    public String name() {
        Decoded d = decoded();
        if (d.type != CardType.FOREIGNER)
            return d.fields.get("name");
        String chinese = d.fields.get("chineseName");
        return chinese.isEmpty() ? d.fields.get("englishName") : chinese;
    }

    /** Every field of the layout, in the card's order; unmodifiable. */
    public Map<String, String> fields() {
        return decoded().fields;
    }

    /** One field by name, or null when the layout has no such field. */
    public String field(String name) {
        return decoded().fields.get(name);
    }

    /**
     * The card as the library's JSON, with the photo as base64 BMP (null without the decoder):
     * the same text as {@code sdtcard read --json} prints for it.
     */
    public String toJson() {
        byte[] json = Zorave.SDTCardToJson(text, photo, fingerprint, Zorave.JSON_PHOTO | Zorave.JSON_INDENT);
        if (json == null)
            throw new ReaderException(ReaderException.Family.TEXT, TEXT_TOO_SHORT, "card as JSON");
        return new String(json, StandardCharsets.UTF_8);
    }

    /** The raw text block (UCS-2 little-endian, usually 256 bytes). */
    public byte[] textBlock() {
        return text.clone();
    }

    /** The raw, compressed photo block (usually 1024 bytes). */
    public byte[] photoBlock() {
        return photo.clone();
    }

    /** The fingerprint block when it was read and the card carries one. */
    public Optional<byte[]> fingerprintBlock() {
        return fingerprint == null || fingerprint.length == 0 ? Optional.empty() : Optional.of(fingerprint.clone());
    }

    /**
     * The photo as a complete BMP file (38862 bytes, 102 x 126 pixels), decoded by the
     * libwlt.so module next to the library; empty when that module is not installed or the
     * card has no photo. Throws ReaderException when the decoder refuses the photo.
     */
    public Optional<byte[]> photoBmp() {
        if (photo.length == 0)
            return Optional.empty();
        byte[] bmp = new byte[BMP_SIZE];
        // The decoder reads a whole compressed photo: never past the end of a short block.
        int result = Zorave.SDTWlt2BmpBuffer(Arrays.copyOf(photo, Math.max(photo.length, WLT_SIZE)), bmp, BMP_SIZE);
        if (result == PHOTO_NO_DECODER)
            return Optional.empty();
        if (result != PHOTO_OK)
            throw new ReaderException(ReaderException.Family.PHOTO, result, "decode photo");
        return Optional.of(bmp);
    }
}
