// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import com.veyra.Zorave;

import java.nio.charset.StandardCharsets;
import java.time.LocalDate;
import java.util.Arrays;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Objects;
import java.util.Optional;

/**
 * One card as read, decoded by the library: its layout, its fields typed (dates as
 * {@link CardDate}, sex as {@link Sex}, ethnic group and country as {@link CodeName}) and
 * under the names of the library's JSON, and its raw blocks. Immutable and safe to share
 * between threads; the byte arrays handed out are copies.
 *
 * <p>Every field accessor is empty when the card's layout has no such field or the card
 * leaves it blank. Fields by layout, in the card's order:
 * <ul>
 * <li>RESIDENT: name, sex, ethnicGroup, birthDate, address, idNumber, issuingAuthority,
 * validFrom, validTo</li>
 * <li>PERMIT: name, sex, birthDate, address, idNumber, issuingAuthority, validFrom, validTo,
 * passNumber, issueCount</li>
 * <li>FOREIGNER: englishName, chineseName, sex, birthDate, country, permitNumber, issueDate,
 * validTo, permitVersion, authorityCode</li>
 * <li>UNKNOWN: none</li>
 * </ul>
 *
 * <p>Two cards are equal when their blocks are. {@link #toString()} shows the layout and the
 * blocks' sizes, never the holder's data, so that a card may be logged.
 */
public final class IdCard {
    private static final int KIND_CODE = 2;
    private static final int KIND_DATE = 3;
    private static final int BMP_SIZE = 38862;
    private static final int WLT_SIZE = 1024;
    private static final int PHOTO_OK = 1;
    private static final CardDate.State[] DATE_STATES = CardDate.State.values(); // by the library's number

    private final byte[] text;
    private final byte[] photo;
    private final byte[] fingerprint; // null: not read
    private final CardType type;
    // The library's decoding as the natives hand it over: numbers (layout, field count, five a
    // field) and strings (the card-type character, then four a field), with where each string
    // starts. A field's text and typed value are made from them when asked for: most callers
    // read a few fields of a card.
    private final int[] numbers;
    private final byte[] strings;
    private final int[] starts;
    private volatile Map<String, String> fields; // made when first asked for

    /**
     * A card of the first bytes of each block as read (copied; fingerprint null when not
     * read) and the library's decoding of it as {@link Native#readCard} hands it over.
     */
    static IdCard of(byte[] text, int textLen, byte[] photo, int photoLen, byte[] fingerprint, int fingerprintLen,
        int[] card, byte[] strings) {
        return new IdCard(Arrays.copyOf(text, textLen), Arrays.copyOf(photo, photoLen),
            fingerprint == null ? null : Arrays.copyOf(fingerprint, fingerprintLen), card, strings);
    }

    /**
     * The card of blocks as read earlier, for example through {@link Zorave#SDTReadBaseMsg}
     * or stored: decoded by the library as a read decodes them. The arrays are copied.
     *
     * @param text the text block (UCS-2 little-endian, usually 256 bytes)
     * @param photo the compressed photo block (usually 1024 bytes; empty for none)
     * @param fingerprint the fingerprint block; null when it was not read
     * @return the card; of type {@link CardType#UNKNOWN} when the text names no layout or is
     *     too short for one
     * @throws NullPointerException when text or photo is null
     * @throws ReaderException (family TEXT, {@link ReaderException#TEXT_BAD_BLOCK}) for a
     *     block over 2048 bytes
     */
    public static IdCard fromBlocks(byte[] text, byte[] photo, byte[] fingerprint) {
        byte[] t = text.clone(), p = photo.clone(), f = fingerprint == null ? null : fingerprint.clone();
        int[] n = new int[Native.CARD_NUMBERS];
        byte[] strings = t.length <= Native.BLOCK_MAX_SIZE && p.length <= Native.BLOCK_MAX_SIZE
            && (f == null || f.length <= Native.BLOCK_MAX_SIZE) ? Native.decodeCard(t, n) : null;
        if (strings == null)
            throw ReaderException.of(ReaderException.Family.TEXT, ReaderException.TEXT_BAD_BLOCK,
                ReaderException.Step.DECODE, "decode card of blocks of " + t.length + ", " + p.length
                    + (f == null ? "" : ", " + f.length) + " bytes");
        return new IdCard(t, p, f, n, strings);
    }

    // Takes the arrays as they are, but for n: the caller hands over copies.
    private IdCard(byte[] text, byte[] photo, byte[] fingerprint, int[] n, byte[] strings) {
        this.text = text;
        this.photo = photo;
        this.fingerprint = fingerprint;
        type = CardType.ofLayout(n[0]);
        numbers = Arrays.copyOf(n, 2 + 5 * n[1]);
        this.strings = strings;
        int count = 1 + 4 * n[1];
        starts = new int[count + 1];
        for (int i = 0, at = 0; i < count; i++) { // each ended by a 0 byte
            while (strings[at] != 0)
                at++;
            starts[i + 1] = ++at;
        }
    }

    // String i of the decoding (0: the card-type character; field k's name, value, English
    // and Chinese name: 1 + 4k to 4 + 4k).
    private String string(int i) {
        int from = starts[i], length = starts[i + 1] - 1 - from;
        return length == 0 ? "" : new String(strings, from, length, StandardCharsets.UTF_8);
    }

    // The field's place in the card's order; -1 when the layout has none of that name.
    private int place(String name) {
        for (int k = 0; k < numbers[1]; k++) {
            int from = starts[1 + 4 * k];
            if (starts[2 + 4 * k] - 1 - from != name.length())
                continue;
            int i = 0;
            while (i < name.length() && strings[from + i] == name.charAt(i)) // the names are ASCII
                i++;
            if (i == name.length())
                return k;
        }
        return -1;
    }

    /**
     * The card's layout.
     *
     * @return the layout; {@link CardType#UNKNOWN} when the card-type character names none
     */
    public CardType type() {
        return type;
    }

    /**
     * The card-type character as on the card.
     *
     * @return " " for a resident identity card, "J", "I" or "Y"; "" when the card has none
     */
    public String typeCharacter() {
        return string(0);
    }

    /**
     * The holder's name: "name", or for a foreigner the Chinese name when the card has one,
     * else the English name.
     *
     * @return the name; empty for a card of type UNKNOWN
     */
    public Optional<String> name() {
        return type == CardType.FOREIGNER ? chineseName().or(this::englishName) : text("name");
    }

    /**
     * The holder's sex.
     *
     * @return the sex; empty when the card's code is none of {@link Sex}
     */
    public Optional<Sex> sex() {
        return code("sex").flatMap(c -> Sex.ofCode(c.code()));
    }

    /**
     * The ethnic group (resident identity card).
     *
     * @return the code and its names
     */
    public Optional<CodeName> ethnicGroup() {
        return code("ethnicGroup");
    }

    /**
     * The holder's country (foreigner's permit).
     *
     * @return the code and its names
     */
    public Optional<CodeName> country() {
        return code("country");
    }

    /**
     * The date of birth.
     *
     * @return the date as on the card
     */
    public Optional<CardDate> birthDate() {
        return date("birthDate");
    }

    /**
     * The first day of validity (resident identity card and residence permit).
     *
     * @return the date as on the card
     */
    public Optional<CardDate> validFrom() {
        return date("validFrom");
    }

    /**
     * The end of validity, which may be {@link CardDate.State#LONG_TERM}.
     *
     * @return the date as on the card
     */
    public Optional<CardDate> validTo() {
        return date("validTo");
    }

    /**
     * The day of issue (foreigner's permit).
     *
     * @return the date as on the card
     */
    public Optional<CardDate> issueDate() {
        return date("issueDate");
    }

    /**
     * The address (resident identity card and residence permit).
     *
     * @return the address
     */
    public Optional<String> address() {
        return text("address");
    }

    /**
     * The identity number (resident identity card and residence permit).
     *
     * @return the 18 characters
     */
    public Optional<String> idNumber() {
        return text("idNumber");
    }

    /**
     * The issuing authority (resident identity card and residence permit).
     *
     * @return the authority's name
     */
    public Optional<String> issuingAuthority() {
        return text("issuingAuthority");
    }

    /**
     * The pass number (residence permit).
     *
     * @return the number
     */
    public Optional<String> passNumber() {
        return text("passNumber");
    }

    /**
     * How many times the permit has been issued (residence permit).
     *
     * @return the count as on the card, for example "01"
     */
    public Optional<String> issueCount() {
        return text("issueCount");
    }

    /**
     * The English name (foreigner's permit).
     *
     * @return the name
     */
    public Optional<String> englishName() {
        return text("englishName");
    }

    /**
     * The Chinese name (foreigner's permit).
     *
     * @return the name
     */
    public Optional<String> chineseName() {
        return text("chineseName");
    }

    /**
     * The permit number (foreigner's permit).
     *
     * @return the number
     */
    public Optional<String> permitNumber() {
        return text("permitNumber");
    }

    /**
     * The permit's version (foreigner's permit).
     *
     * @return the version as on the card, for example "01"
     */
    public Optional<String> permitVersion() {
        return text("permitVersion");
    }

    /**
     * The code of the issuing authority (foreigner's permit).
     *
     * @return the code
     */
    public Optional<String> authorityCode() {
        return text("authorityCode");
    }

    /**
     * Every field of the layout in the card's order, by the library's name, as text: trimmed,
     * codes and dates exactly as on the card (dates YYYYMMDD); unmodifiable.
     *
     * @return the fields
     */
    public Map<String, String> fields() {
        Map<String, String> made = fields;
        if (made == null) { // two threads may both make it: the same map
            Map<String, String> values = new LinkedHashMap<>();
            for (int k = 0; k < numbers[1]; k++)
                values.put(string(1 + 4 * k), value(k));
            fields = made = Collections.unmodifiableMap(values);
        }
        return made;
    }

    /**
     * One field by the library's name, as text.
     *
     * @param name the field's name, for example "idNumber"
     * @return the field's text; empty when the layout has no such field or the card leaves it blank
     */
    public Optional<String> field(String name) {
        return text(name);
    }

    private Optional<String> text(String name) {
        int k = place(name);
        return present(k < 0 ? "" : value(k));
    }

    private Optional<CardDate> date(String name) {
        int k = place(name);
        if (k < 0 || number(k, 0) != KIND_DATE)
            return Optional.empty();
        CardDate.State state = DATE_STATES[number(k, 1)];
        return present(value(k)).map(v -> new CardDate(v, state,
            state == CardDate.State.VALID ? LocalDate.of(number(k, 2), number(k, 3), number(k, 4)) : null));
    }

    private Optional<CodeName> code(String name) {
        int k = place(name);
        if (k < 0 || number(k, 0) != KIND_CODE)
            return Optional.empty();
        return present(value(k)).map(v -> new CodeName(v, string(3 + 4 * k), string(4 + 4 * k)));
    }

    // Field k's value (its text, trimmed) and its numbers: kind, date state, year, month, day.
    private String value(int k) {
        return string(2 + 4 * k);
    }

    private int number(int k, int i) {
        return numbers[2 + 5 * k + i];
    }

    private static Optional<String> present(String value) {
        return value.isEmpty() ? Optional.empty() : Optional.of(value);
    }

    /**
     * The card as the library's JSON, indented, with the photo as base64 BMP (null without the
     * decoder): the same text as {@code sdtcard read --json} prints for it.
     *
     * @return the JSON object
     */
    public String toJson() {
        byte[] json = Zorave.SDTCardToJson(text, photo, fingerprint, Zorave.JSON_PHOTO | Zorave.JSON_INDENT);
        if (json == null)
            throw ReaderException.of(ReaderException.Family.TEXT, ReaderException.TEXT_BAD_BLOCK,
                ReaderException.Step.DECODE, "card as JSON");
        return new String(json, StandardCharsets.UTF_8);
    }

    /**
     * The raw text block.
     *
     * @return a copy of the block (UCS-2 little-endian, usually 256 bytes)
     */
    public byte[] textBlock() {
        return text.clone();
    }

    /**
     * The raw, compressed photo block.
     *
     * @return a copy of the block (usually 1024 bytes)
     */
    public byte[] photoBlock() {
        return photo.clone();
    }

    /**
     * The fingerprint block.
     *
     * @return a copy of the block; empty when it was not read or the card carries none
     */
    public Optional<byte[]> fingerprintBlock() {
        return fingerprint == null || fingerprint.length == 0 ? Optional.empty() : Optional.of(fingerprint.clone());
    }

    /**
     * The photo as a complete BMP file (38862 bytes, 102 x 126 pixels), decoded by the
     * libwlt.so module next to the library.
     *
     * @return the BMP file; empty when that module is not installed or the card has no photo
     * @throws ReaderException when the decoder refuses the photo
     */
    public Optional<byte[]> photoBmp() {
        if (photo.length == 0)
            return Optional.empty();
        byte[] bmp = new byte[BMP_SIZE];
        // The decoder reads a whole compressed photo: never past the end of a short block.
        int result = Zorave.SDTWlt2BmpBuffer(Arrays.copyOf(photo, Math.max(photo.length, WLT_SIZE)), bmp, BMP_SIZE);
        if (result == ReaderException.PHOTO_NO_DECODER)
            return Optional.empty();
        if (result != PHOTO_OK)
            throw ReaderException.of(ReaderException.Family.PHOTO, result, ReaderException.Step.PHOTO, "decode photo");
        return Optional.of(bmp);
    }

    /** Equal when the blocks are: text, photo, and fingerprint (read or not, and its bytes). */
    @Override
    public boolean equals(Object other) {
        if (!(other instanceof IdCard))
            return false;
        IdCard o = (IdCard) other;
        return Arrays.equals(text, o.text) && Arrays.equals(photo, o.photo) && Arrays.equals(fingerprint, o.fingerprint);
    }

    @Override
    public int hashCode() {
        return Objects.hash(Arrays.hashCode(text), Arrays.hashCode(photo), Arrays.hashCode(fingerprint));
    }

    /** The layout and the blocks' sizes, for example "IdCard[RESIDENT, text 256, photo 1024 bytes]": no holder data. */
    @Override
    public String toString() {
        return "IdCard[" + type + ", text " + text.length + ", photo " + photo.length
            + (fingerprint == null ? "" : ", fingerprint " + fingerprint.length) + " bytes]";
    }
}
