// SPDX-License-Identifier: Apache-2.0
// The card of each serial reader named on the command line, twice: as IdCard.toJson() gives
// it, then read with the fingerprint block, its values through the typed accessors, one
// "key<TAB>value" line each (a key alone when the accessor is empty). Each text in UTF-8
// (whatever the locale), followed by a NUL.
import com.veyra.zorave.CardDate;
import com.veyra.zorave.CodeName;
import com.veyra.zorave.IdCard;
import com.veyra.zorave.IdCardReader;
import com.veyra.zorave.Sex;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;
import java.util.Optional;

public class SameCard {
    public static void main(String[] ports) throws NoSuchAlgorithmException {
        for (String port : ports) {
            try (IdCardReader reader = IdCardReader.openSerial(port, 115200)) {
                emit(reader.read().toJson());
                emit(values(reader.readWithFingerprint()));
            }
        }
        System.out.flush();
    }

    static void emit(String text) {
        System.out.writeBytes(text.getBytes(StandardCharsets.UTF_8));
        System.out.write(0);
    }

    static String values(IdCard card) throws NoSuchAlgorithmException {
        StringBuilder out = new StringBuilder();
        line(out, "cardType", Optional.of(card.type().name()));
        line(out, "typeCharacter", Optional.of(card.typeCharacter()));
        line(out, "order", Optional.of(String.join(",", card.fields().keySet())));
        for (String name : card.fields().keySet()) {
            Optional<?> value = typed(card, name);
            Object v = value.orElse(null);
            if (v instanceof CodeName) {
                CodeName c = (CodeName) v;
                line(out, name + ".code", Optional.of(c.code()));
                line(out, name + ".en", c.englishName());
                line(out, name + ".zh", c.chineseName());
            } else if (v instanceof CardDate) {
                CardDate d = (CardDate) v;
                line(out, name + ".card", Optional.of(d.cardText()));
                line(out, name + ".state", Optional.of(d.state().name()));
                line(out, name + ".iso", d.date().map(Object::toString));
            } else if (name.equals("sex")) {
                line(out, "sex", card.sex().map(Sex::name));
                line(out, "sex.code", card.sex().map(Sex::code));
            } else {
                line(out, name, value.map(Object::toString));
            }
        }
        line(out, "text", Optional.of(digest(card.textBlock())));
        line(out, "photo", Optional.of(digest(card.photoBlock())));
        line(out, "fingerprint", Optional.of(digest(card.fingerprintBlock().orElse(new byte[0]))));
        return out.toString();
    }

    static Optional<?> typed(IdCard c, String name) {
        return switch (name) {
        case "name" -> c.name();
        case "englishName" -> c.englishName();
        case "chineseName" -> c.chineseName();
        case "sex" -> c.sex();
        case "ethnicGroup" -> c.ethnicGroup();
        case "birthDate" -> c.birthDate();
        case "address" -> c.address();
        case "idNumber" -> c.idNumber();
        case "issuingAuthority" -> c.issuingAuthority();
        case "validFrom" -> c.validFrom();
        case "validTo" -> c.validTo();
        case "passNumber" -> c.passNumber();
        case "issueCount" -> c.issueCount();
        case "country" -> c.country();
        case "permitNumber" -> c.permitNumber();
        case "issueDate" -> c.issueDate();
        case "permitVersion" -> c.permitVersion();
        case "authorityCode" -> c.authorityCode();
        default -> throw new IllegalStateException("no accessor for the field " + name);
        };
    }

    static void line(StringBuilder out, String key, Optional<String> value) {
        out.append(key);
        value.ifPresent(v -> out.append('\t').append(v));
        out.append('\n');
    }

    // Length and SHA-256, as the test writes a block.
    static String digest(byte[] block) throws NoSuchAlgorithmException {
        return block.length + ":" + HexFormat.of().formatHex(MessageDigest.getInstance("SHA-256").digest(block));
    }
}
