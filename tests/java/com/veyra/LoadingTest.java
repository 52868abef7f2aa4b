// SPDX-License-Identifier: Apache-2.0
package com.veyra;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** Run with -Dzuzarizez.library naming a file that does not exist. */
class LoadingTest {
    @Test
    void aLibraryThatCannotBeLoadedIsReportedWithBothWaysOfFindingIt() {
        UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> Zorave.SDTGetSAMStatus(0));
        String message = e.getMessage();
        assertTrue(message.contains("-Dzuzarizez.library=/nonexistent/libzuzarizez.so"), message);
        assertTrue(message.contains("System.loadLibrary(\"zuzarizez\")"), message);
        assertTrue(message.contains("java.library.path"), message);
    }
}
