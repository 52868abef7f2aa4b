// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** No card in the field, or none came in time (a read or a search found none). */
public class NoCardException extends ReaderException {
    private static final long serialVersionUID = 1L;

    NoCardException(Family family, int code, Step step, String message) {
        super(family, code, step, message);
    }
}
