// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.util.Optional;

/** The holder's sex as the card codes it (GB/T 2261.1). */
public enum Sex {
    /** Code "0": not known. */
    UNKNOWN("0"),
    /** Code "1". */
    MALE("1"),
    /** Code "2". */
    FEMALE("2"),
    /** Code "9": not stated. */
    NOT_STATED("9");

    private final String code;

    Sex(String code) {
        this.code = code;
    }

    /**
     * The code as on the card.
     *
     * @return "0", "1", "2" or "9"
     */
    public String code() {
        return code;
    }

    static Optional<Sex> ofCode(String code) {
        for (Sex s : values())
            if (s.code.equals(code))
                return Optional.of(s);
        return Optional.empty();
    }
}
