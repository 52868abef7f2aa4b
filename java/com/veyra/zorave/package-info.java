// SPDX-License-Identifier: Apache-2.0
/**
 * The Java API of the zuzarizez reader library: open a reader ({@link
 * com.veyra.zorave.IdCardReader}), read a card into a typed {@link com.veyra.zorave.IdCard},
 * or watch a reader for cards coming and going ({@link com.veyra.zorave.CardWatcher}).
 * Failures are unchecked {@link com.veyra.zorave.ReaderException}s whose type says what
 * happened. Every class is a thin client of the library: the card's decoding, its JSON, the
 * meaning of each result code and the waiting are the library's own, the same for every
 * program that uses it. No call prints anything.
 *
 * <p>The library, libzuzarizez.so, is loaded on first use (see {@link com.veyra.Zorave}),
 * and its version must be this jar's or a later one of the same major version.
 */
package com.veyra.zorave;
