// SPDX-License-Identifier: Apache-2.0
#include "sdt/reply_blocks.h"

#include "sdt/sdt_procedure.h"

#include <cstring>

// Goes over the length row twice: first to check and add up the lengths, then to copy, so a
// refused reply leaves every output untouched. With count 2 and lengths 3 and 5, the blocks start
// at offsets 4 and 7.
bool SDT_SplitBlocks(const unsigned char* data, int len, const SdtBlockOut* blocks, int count, unsigned maxBlock)
{
    const unsigned header = 2u * unsigned(count);
    unsigned total = 0;
    for (int i = 0; i < count; ++i) {
        const unsigned n = SDT_BigEndian16(data + 2 * i);
        if (n > maxBlock)
            return false;
        total += n;
    }
    // A row of zeros passes whatever len is, since no block bytes are needed.
    if (total > 0 && (len < 0 || header + total > unsigned(len)))
        return false;

    const unsigned char* at = data + header;
    for (int i = 0; i < count; ++i) {
        const unsigned n = SDT_BigEndian16(data + 2 * i);
        *blocks[i].len = n;
        if (n != 0) {
            std::memcpy(blocks[i].dest, at, n);
            at += n;
        }
    }
    return true;
}
