// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.time.LocalDate;
import java.util.Objects;
import java.util.Optional;

/**
 * A date as the card holds it (YYYYMMDD) and what it is: a day, the long-term validity of a
 * card valid without end ("长期" in its end of validity), or text that names no day. The
 * library checks the day: no date is ever made up from a value that is none.
 */
public final class CardDate {
    /** What the card's text of a date is. */
    public enum State {
        /** Not a day of the calendar (20230231, 00000000, ...). */
        INVALID,
        /** A day: {@link CardDate#date()} gives it. */
        VALID,
        /** The card is valid without end; only an end of validity can be. */
        LONG_TERM
    }

    private final String cardText;
    private final State state;
    private final LocalDate date;

    CardDate(String cardText, State state, LocalDate date) {
        this.cardText = cardText;
        this.state = state;
        this.date = date;
    }

    /**
     * The date's text exactly as on the card, padding trimmed.
     *
     * @return for example "20400101" or "长期"
     */
    public String cardText() {
        return cardText;
    }

    /**
     * What the text is.
     *
     * @return the state
     */
    public State state() {
        return state;
    }

    /**
     * The day, for a valid date.
     *
     * @return the day; empty for a long-term validity or an invalid date
     */
    public Optional<LocalDate> date() {
        return Optional.ofNullable(date);
    }

    /**
     * Whether this is the long-term validity of a card valid without end.
     *
     * @return true for {@link State#LONG_TERM}
     */
    public boolean isLongTerm() {
        return state == State.LONG_TERM;
    }

    /** Equal when the card's texts are (the state and day follow from the text). */
    @Override
    public boolean equals(Object other) {
        return other instanceof CardDate && ((CardDate) other).cardText.equals(cardText)
            && ((CardDate) other).state == state;
    }

    @Override
    public int hashCode() {
        return Objects.hash(cardText, state);
    }

    /** The day in ISO form, "long-term", or the card's text and "(invalid)". */
    @Override
    public String toString() {
        return state == State.VALID ? date.toString() : state == State.LONG_TERM ? "long-term" : cardText + " (invalid)";
    }
}
