// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** The layouts of a card's text block, told by its card-type character. */
public enum CardType {
    /** A card-type character of no known layout (or a text block too short for one): no fields. */
    UNKNOWN,
    /** Resident identity card (card-type character a space, or none). */
    RESIDENT,
    /** Residence permit for residents of Hong Kong, Macau and Taiwan (card-type character "J"). */
    PERMIT,
    /** Foreigner's permanent residence permit (card-type character "I" or "Y"). */
    FOREIGNER;

    // The library's layout numbers (ZZ_CARD_*) are the ordinals.
    static CardType ofLayout(int layout) {
        CardType[] all = values();
        return layout >= 0 && layout < all.length ? all[layout] : UNKNOWN;
    }
}
