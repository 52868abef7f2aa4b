// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** The reader or its security module answered, and said no (a status byte other than success). */
public class RefusedException extends ReaderException {
    private static final long serialVersionUID = 1L;

    RefusedException(Family family, int code, Step step, String message) {
        super(family, code, step, message);
    }
}
