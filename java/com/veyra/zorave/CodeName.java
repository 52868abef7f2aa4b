// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.util.Optional;

/**
 * A code as the card holds it, with its names from the library's table: an ethnic group
 * (GB/T 3304, "01" Han) or a country (ISO 3166-1 alpha-3, "CAN" Canada). The names are empty
 * for a code the table does not list.
 */
public final class CodeName {
    private final String code;
    private final String englishName;
    private final String chineseName;

    CodeName(String code, String englishName, String chineseName) {
        this.code = code;
        this.englishName = englishName.isEmpty() ? null : englishName;
        this.chineseName = chineseName.isEmpty() ? null : chineseName;
    }

    /**
     * The code as on the card.
     *
     * @return the code, for example "01"
     */
    public String code() {
        return code;
    }

    /**
     * The code's name in English.
     *
     * @return the name, for example "Han"; empty when the table does not list the code
     */
    public Optional<String> englishName() {
        return Optional.ofNullable(englishName);
    }

    /**
     * The code's name in Chinese.
     *
     * @return the name, for example "汉"; empty when the table does not list the code
     */
    public Optional<String> chineseName() {
        return Optional.ofNullable(chineseName);
    }

    /** Equal when the codes are. */
    @Override
    public boolean equals(Object other) {
        return other instanceof CodeName && ((CodeName) other).code.equals(code);
    }

    @Override
    public int hashCode() {
        return code.hashCode();
    }

    /** The code and its English name, for example "01 (Han)". */
    @Override
    public String toString() {
        return englishName == null ? code : code + " (" + englishName + ")";
    }
}
