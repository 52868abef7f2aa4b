// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** No such port or reader: the port does not exist, or no USB reader (with that serial number) is attached. */
public class NoSuchReaderException extends ReaderException {
    private static final long serialVersionUID = 1L;

    NoSuchReaderException(Family family, int code, Step step, String message) {
        super(family, code, step, message);
    }
}
