// SPDX-License-Identifier: Apache-2.0
// A card read, as the tool shows it: the blocks as they came, the library's decoded card,
// and the photo as a BMP file when the decoder took it.
#pragma once

#include "zuzarizez.h"

#include <memory>
#include <string>
#include <vector>

namespace sdtcard {

struct CardBlocks {
    std::vector<unsigned char> text, photo, fingerprint;
    bool withFingerprint = false; // the fingerprint block was asked for
};

struct CardRecord {
    std::shared_ptr<const ZZ_Card> card; // null when the blocks did not decode
    CardBlocks blocks;
    int photoResult = 0;            // SDT_Wlt2BmpBuffer's result; 0: not tried (no photo block)
    std::vector<unsigned char> bmp; // the photo as a BMP file when photoResult is ZZ_PHOTO_OK
};

// Decodes the blocks through the library. The photo is left to convertPhoto: the card's JSON
// decodes it by itself.
CardRecord decodeCard(CardBlocks blocks);

// The photo block, if any, as a BMP file (the decoder is loaded and run).
void convertPhoto(CardRecord& record);

// A watcher's card event as a record: the card the watcher decoded, its blocks, the photo
// converted.
CardRecord eventRecord(const ZZ_WatchEvent& event);

// The library's JSON of the card with its photo: indented as `read --json` prints it, or on
// one line for streams of cards.
std::string cardJson(const ZZ_Card& card, bool indented);
std::string cardJson(const CardRecord& record, bool indented);

} // namespace sdtcard
