// SPDX-License-Identifier: Apache-2.0
// A card as the Java API's natives hand it over: the blocks into the caller's arrays, and
// the library's decoded card as numbers and strings, from which IdCard builds its fields.
#pragma once

#include "zuzarizez.h"

#include <jni.h>

// Ints of a decoded card: layout, field count, and five a field (see Native.CARD_NUMBERS).
constexpr int ZORAVE_CARD_NUMBERS = 2 + 5 * ZZ_FIELD_COUNT;

// The first length bytes of block into array; false when it does not fit or Java raised.
bool zoravePutBlock(JNIEnv* env, jbyteArray array, const unsigned char* block, unsigned int length);

// card into numbers (ZORAVE_CARD_NUMBERS ints): the layout, the field count and, for each
// field in the card's order, its kind, date state, year, month and day. Returns the strings,
// each ended by a 0 byte: the card-type character, then per field its name, value, English
// and Chinese name ("" for none). nullptr when numbers is missing or short, or Java raised.
jbyteArray zoraveCardForJava(JNIEnv* env, const ZZ_Card& card, jintArray numbers);
