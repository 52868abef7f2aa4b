// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/**
 * The reader exists but this process may not use it: no permission, or another program or
 * handle holds it. The message ends with what to do about it.
 */
public class NoAccessException extends ReaderException {
    private static final long serialVersionUID = 1L;
    private static final int EBUSY = 16;

    /** Who gives access: a serial port's group, or udev for a USB reader. */
    enum Fix {
        SERIAL("add the user to the port's group, usually dialout (sudo usermod -aG dialout \"$USER\"), and log in again"),
        USB("install the udev rules 69-zuzarizez.rules of the package and plug the reader in again");

        final String words;

        Fix(String words) {
            this.words = words;
        }
    }

    NoAccessException(Family family, int code, Step step, String message, Fix fix) {
        super(family, code, step, message + "; " + (code == EBUSY
            ? "close the program or reader that holds it" + (fix == Fix.SERIAL ? " (fuser -v names it)" : "")
            : (fix == null ? Fix.SERIAL : fix).words));
    }
}
