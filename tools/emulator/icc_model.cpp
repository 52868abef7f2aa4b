// SPDX-License-Identifier: Apache-2.0
#include "icc_model.h"

namespace zzemu {

IcCard::IcCard() : blocks(kBlocks), keys(kGroups)
{
    for (unsigned b = 0; b < kBlocks; ++b)
        for (unsigned i = 0; i < kBlockSize; ++i)
            blocks[b][i] = uint8_t(b * 7 + i);
    for (Key& k : keys)
        k.fill(0xFF); // a fresh card's transport key
}

uint8_t IcCard::serialCheck() const
{
    return uint8_t(serial ^ serial >> 8 ^ serial >> 16 ^ serial >> 24);
}

} // namespace zzemu
