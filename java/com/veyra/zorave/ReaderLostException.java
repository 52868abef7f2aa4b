// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** The reader is gone: nothing can be sent to it (a USB-serial adapter pulled out, a hung-up line). Close the reader and open it again once it is back. */
public class ReaderLostException extends ReaderException {
    private static final long serialVersionUID = 1L;

    ReaderLostException(Family family, int code, Step step, String message) {
        super(family, code, step, message);
    }
}
