// SPDX-License-Identifier: Apache-2.0
// Reply data made of a row of big-endian 16-bit lengths and the blocks they announce, one
// after the other: the base messages and the check code with blocks.
#pragma once

struct SdtBlockOut {
    unsigned char* dest;
    unsigned int* len;
};

// `data` holds at least 2 * count bytes (the length row; bytes the reply did not bring read
// as 0) and `len` bytes were received from its start. Writes each length and each block of
// non-zero length, or returns false, writing nothing, when a block is longer than maxBlock
// or the blocks run past the received bytes.
bool SDT_SplitBlocks(const unsigned char* data, int len, const SdtBlockOut* blocks, int count, unsigned maxBlock);
