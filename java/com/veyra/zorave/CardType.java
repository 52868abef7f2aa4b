package com.veyra.zorave;

/** The layouts of a card's text block, told by its card-type character. */
public enum CardType {
    /** Resident identity card (card-type character a space, or none). */
    RESIDENT,
    /** Residence permit for residents of Hong Kong, Macau and Taiwan (card-type character "J"). */
    PERMIT,
    /** Foreigner's permanent residence permit (card-type character "I" or "Y"). */
    FOREIGNER,
    /** A card-type character of no known layout: the card has no fields and no name. */
    UNKNOWN;

    static CardType of(String cardTypeCharacter) {
        switch (cardTypeCharacter) {
        case "":
        case " ":
            return RESIDENT;
        case "J":
            return PERMIT;
        case "I":
        case "Y":
            return FOREIGNER;
        default:
            return UNKNOWN;
        }
    }
}
