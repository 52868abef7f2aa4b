// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** The reader did not answer, or not in full, within the exchange's time (1 s of silence on serial, 2 s on USB). */
public class NoReplyException extends ReaderException {
    private static final long serialVersionUID = 1L;

    NoReplyException(Family family, int code, Step step, String message) {
        super(family, code, step, message);
    }
}
