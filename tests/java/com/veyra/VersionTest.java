// SPDX-License-Identifier: Apache-2.0
package com.veyra;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Which library versions serve which jar, and the words of a mismatch. */
class VersionTest {
    static List<Arguments> versions() {
        String needs = "zorave.jar 1.2.3 needs libzuzarizez 1.2.3 or a later 1.x, and the library loaded ";
        return List.of(
            Arguments.of("1.2.3", "1.2.3", null),
            Arguments.of("1.2.3", "1.2.10", null),
            Arguments.of("1.2.3", "1.3.0", null),
            Arguments.of("1.2.3", "1.2.2", needs + "is 1.2.2"),
            Arguments.of("1.2.3", "1.1.9", needs + "is 1.1.9"),
            Arguments.of("1.2.3", "2.0.0", needs + "is 2.0.0"),
            Arguments.of("1.2.3", "0.9.9", needs + "is 0.9.9"),
            Arguments.of("1.2.3", "1.2", needs + "tells the version \"1.2\""),
            Arguments.of("1.2.3", null, needs + "is older (it tells no version)"));
    }

    @ParameterizedTest(name = "jar {0}, library {1}")
    @MethodSource("versions")
    void aLibraryServesAJarOfItsMajorVersionNotNewerThanItself(String jar, String library, String mismatch) {
        assertEquals(mismatch, Zorave.versionMismatch(jar, library));
    }

    @org.junit.jupiter.api.Test
    void theLibraryOfThisBuildServesItsJar() {
        // The class initialises (the check at load passes) and its natives answer.
        assertEquals(-1, Zorave.SDTGetSAMStatus(0));
    }
}
