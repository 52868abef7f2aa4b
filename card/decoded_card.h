// SPDX-License-Identifier: Apache-2.0
// The decoded card: a text block's layout and named fields, with the card's blocks.
#pragma once

#include "zuzarizez.h"

// Fills `card` from blocks whose pointers and lengths the caller has checked.
void decodeCard(const unsigned char* text, int textLen, const unsigned char* photo, int photoLen,
                const unsigned char* fingerprint, int fingerprintLen, ZZ_Card& card);
