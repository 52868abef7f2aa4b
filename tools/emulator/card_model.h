// SPDX-License-Identifier: Apache-2.0
// The identity card in the virtual reader's field: its blocks as the SAM reads them, built
// from a small card description (key = value lines) so that integrators can write their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zzemu {

// Reader status for a read or a verification without a selected card.
constexpr uint8_t kSwReadFailed = 0x41;

constexpr size_t kTextBlockSize = 256;
constexpr size_t kPhotoBlockSize = 1024;
constexpr size_t kFingerprintBlockSize = 1024;
constexpr size_t kCardTypeOffset = 248;
// The longest block a card file may bring in from a file (photo, fingerprint).
constexpr size_t kMaxFileBlock = 2048;

// The three text layouts: resident identity card, Hong Kong/Macau/Taiwan residence permit,
// foreigner's permanent residence permit.
enum class CardLayout { Resident, Permit, Foreigner };

// Where a named field stands in a layout's text block (UCS-2 little-endian, space-padded).
struct TextField {
    const char* key;
    size_t offset;
    size_t bytes;
};
const std::vector<TextField>& textFields(CardLayout layout);

struct CardModel {
    CardLayout layout = CardLayout::Resident;
    std::vector<uint8_t> text;        // kTextBlockSize bytes
    std::vector<uint8_t> photo;       // the photo block
    std::vector<uint8_t> fingerprint; // empty: the card carries none
    std::vector<uint8_t> cardManage;
    std::vector<uint8_t> newApp;

    // The text block's bytes of the field named key ("sex", "birth", ...); empty when the
    // layout has no such field.
    std::vector<uint8_t> field(const char* key) const;
    // n bytes that depend only on this card's text and the salt: stand-ins for data a
    // real card's security module would compute.
    std::vector<uint8_t> derivedBytes(uint32_t salt, size_t n) const;
};

// The reader's field: no card, or one card, selected or not.
struct CardField {
    bool present = false;
    bool selected = false;
    CardModel card;

    void insert(CardModel c)
    {
        card = std::move(c);
        present = true;
        selected = false;
    }
    void remove()
    {
        present = false;
        selected = false;
    }
};

// Card description: one `key = value` per line, `#` starts a comment line. `layout` is
// resident, permit or foreigner; the field keys are those of textFields(layout) (missing
// ones stay blank); `card_type` overrides the layout's card-type character; `photo_file`
// and `fingerprint_file` name files (relative to baseDir) whose bytes become the blocks,
// otherwise the photo is generated and `fingerprint = yes` generates a fingerprint block;
// `card_manage` and `new_app` give those blocks in hexadecimal. Returns false with a
// message naming the line on any error.
bool parseCard(const std::string& description, const std::string& baseDir, CardModel& card, std::string& error);
bool loadCardFile(const std::string& path, CardModel& card, std::string& error);

} // namespace zzemu
