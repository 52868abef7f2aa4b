// SPDX-License-Identifier: Apache-2.0
// A text block written field by field, as a card would hold it.
#pragma once

#include "zuzarizez.h"

#include <string>
#include <vector>

// ZZ_TEXT_BLOCK_SIZE bytes of UCS-2 spaces with the card-type character `type` at 248.
inline std::vector<unsigned char> blankBlock(char16_t type)
{
    std::vector<unsigned char> block(ZZ_TEXT_BLOCK_SIZE, 0);
    for (int i = 0; i < ZZ_TEXT_BLOCK_SIZE; i += 2)
        block[i] = ' ';
    block[248] = static_cast<unsigned char>(type & 0xFF);
    block[249] = static_cast<unsigned char>(type >> 8);
    return block;
}

inline void putText(std::vector<unsigned char>& block, int offset, const std::u16string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        block[offset + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        block[offset + 2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
    }
}
