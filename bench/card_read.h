// SPDX-License-Identifier: Apache-2.0
// The card read every benchmark times, as an application does it.
#pragma once

#include "zuzarizez.h"

namespace zzbench {

struct Blocks {
    unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned int textLen = 0, photoLen = 0;
};

// Search, selection, base message into b: the number of steps that failed.
inline int readCard(void* handle, Blocks& b)
{
    return (SDT_StartFindIDCard(handle, nullptr) != ZZ_SW_CARD_FOUND) +
           (SDT_SelectIDCard(handle, nullptr) != ZZ_SW_SUCCESS) +
           (SDT_ReadBaseMsg(handle, b.text, &b.textLen, b.photo, &b.photoLen) != ZZ_SW_SUCCESS);
}

inline int readCard(void* handle)
{
    static Blocks b;
    return readCard(handle, b);
}

// The same read, then the card decoded from its blocks, as a program that uses its fields does.
inline int readDecodedCard(void* handle, ZZ_Card& card)
{
    static Blocks b;
    const int failed = readCard(handle, b);
    return failed + (SDT_DecodeCard(b.text, int(b.textLen), b.photo, int(b.photoLen), nullptr, 0, &card) != ZZ_TEXT_OK);
}

} // namespace zzbench
