// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.util.Optional;

/** What a {@link CardWatcher} saw: a card placed or removed, a read that failed, the reader lost or back. */
public final class CardEvent {
    /** What happened. */
    public enum Kind {
        /** A card came into the field and was read: {@link CardEvent#card()}. Once per placement. */
        CARD_PLACED,
        /** The card placed before has left the field (also just before READER_LOST when a card was there). */
        CARD_REMOVED,
        /** A card came but could not be read: {@link CardEvent#failure()} says at which step and why. */
        READ_FAILED,
        /**
         * The reader stopped answering or could not be opened: {@link CardEvent#failure()} says
         * why. The watcher opens it again by itself.
         */
        READER_LOST,
        /** The reader answers again after READER_LOST. */
        READER_BACK
    }

    private final Kind kind;
    private final IdCard card;
    private final ReaderException failure;

    CardEvent(Kind kind, IdCard card, ReaderException failure) {
        this.kind = kind;
        this.card = card;
        this.failure = failure;
    }

    /**
     * What happened.
     *
     * @return the kind
     */
    public Kind kind() {
        return kind;
    }

    /**
     * The card read, for {@link Kind#CARD_PLACED}.
     *
     * @return the card; empty for every other kind
     */
    public Optional<IdCard> card() {
        return Optional.ofNullable(card);
    }

    /**
     * Why, for {@link Kind#READ_FAILED} and {@link Kind#READER_LOST}: the exception a call
     * would have thrown (not thrown here), with its code, type and step.
     *
     * @return the failure; empty for every other kind
     */
    public Optional<ReaderException> failure() {
        return Optional.ofNullable(failure);
    }

    /** The kind, with the card's layout or the failure's message: no holder data. */
    @Override
    public String toString() {
        return kind + (card != null ? " " + card : failure != null ? ": " + failure.getMessage() : "");
    }
}
