package com.veyra.zorave;

/** The three layouts of a card's text block, told by its card-type character. */
public enum CardType {
    /** Resident identity card (any card-type character other than the two below, usually a space). */
    RESIDENT,
    /** Residence permit for residents of Hong Kong, Macau and Taiwan (card-type character "J"). */
    PERMIT,
    /** Foreigner's permanent residence permit (card-type character "I"). */
    FOREIGNER;

    static CardType of(String cardTypeCharacter) {
        switch (cardTypeCharacter) {
        case "J":
            return PERMIT;
        case "I":
            return FOREIGNER;
        default:
            return RESIDENT;
        }
    }
}
