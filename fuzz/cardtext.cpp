// SPDX-License-Identifier: Apache-2.0
// The card text decoding: the UTF-16 to UTF-8 converter and the C exports of the three
// layouts and the card type, on any block of any length.
#include "card/cardtext.h"
#include "fuzz/canary.h"
#include "fuzz/fuzz_input.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The reference: code points first (a pair joined, any other surrogate U+FFFD), then UTF-8.
std::string utf8Of(const uint8_t* ucs2le, int count)
{
    // Collecting whole code points before encoding keeps the surrogate rules apart from the
    // byte-length rules below.
    std::vector<unsigned> points;
    for (int i = 0; i < count; ++i) {
        const unsigned c = ucs2le[2 * i] | ucs2le[2 * i + 1] << 8;
        // Past the last unit `next` is 0, which is no low surrogate, so a high surrogate at the
        // end counts as unpaired and nothing beyond `count` units is read.
        const unsigned next = i + 1 < count ? unsigned(ucs2le[2 * i + 2] | ucs2le[2 * i + 3] << 8) : 0;
        if (c >> 10 == 0x36 && next >> 10 == 0x37) {
            // For example D83D DE00 gives 0x3D << 10 | 0x200 = 0xF600, and adding 0x10000 makes
            // U+1F600.
            points.push_back(0x10000 + ((c & 0x3FF) << 10 | (next & 0x3FF)));
            // The low half is already used; without this step it would come round again as a lone
            // surrogate.
            ++i;
        } else {
            // The shift by 11 matches D800 to DFFF, so an unpaired half of either kind is
            // replaced.
            points.push_back(c >> 11 == 0x1B ? 0xFFFD : c);
        }
    }
    std::string out;
    for (unsigned p : points) {
        if (p < 0x80) {
            out += char(p);
        } else if (p < 0x800) {
            // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29
            // into the second.
            out += char(0xC0 | p >> 6);
            out += char(0x80 | (p & 0x3F));
        } else if (p < 0x10000) {
            out += char(0xE0 | p >> 12);
            out += char(0x80 | (p >> 6 & 0x3F));
            out += char(0x80 | (p & 0x3F));
        } else {
            // U+1F600 becomes F0 9F 98 80.
            out += char(0xF0 | p >> 18);
            out += char(0x80 | (p >> 12 & 0x3F));
            out += char(0x80 | (p >> 6 & 0x3F));
            out += char(0x80 | (p & 0x3F));
        }
    }
    return out;
}

void converter(FuzzInput& in)
{
    // An odd last byte is left out, since it makes no whole unit.
    const int count = int(in.restSize() / 2);
    std::vector<uint16_t> units(static_cast<size_t>(count) + 1); // never a null source, also for 0 units
    for (int i = 0; i < count; ++i)
        units[size_t(i)] = uint16_t(in.rest()[2 * i] | in.rest()[2 * i + 1] << 8);
    Canary out{size_t(cardTextFieldSize(count))};
    const int written = UCS2toUTF8(units.data(), count, out.chars());
    const std::string expected = utf8Of(in.rest(), count);
    // The returned count includes the terminating 0, hence the + 1.
    FUZZ_CHECK(std::memcmp(out.get(), expected.data(), expected.size()) == 0 && out.get()[expected.size()] == 0 &&
                   written == int(expected.size() + 1),
               "conversion of %d units", count);
    FUZZ_CHECK(out.untouched(expected.size() + 1), "written past the terminator");
}

// A record of a layout's fields, each cardTextFieldSize(chars) bytes, one after the other.
template <int N>
void layout(const CardTextField (&fields)[N], int (*decode)(const unsigned char*, int, void*),
            const std::vector<uint8_t>& block, int textLen)
{
    // The record is sized as the plain sum of its fields, so padding between them would fail the
    // checks below.
    size_t recordSize = 0;
    for (const CardTextField& f : fields)
        recordSize += size_t(cardTextFieldSize(f.chars));
    Canary record(recordSize);
    const int r = decode(block.data(), textLen, record.get());
    if (textLen < ZZ_TEXT_MIN_SIZE) {
        FUZZ_CHECK(r == ZZ_TEXT_ERR_PARAM && record.untouched(), "a %d-byte block gave %d", textLen, r);
        return;
    }
    FUZZ_CHECK(r == ZZ_TEXT_OK, "a %d-byte block gave %d", textLen, r);
    const char* at = record.chars();
    for (const CardTextField& f : fields) {
        // Comparing by the expected size, not as C strings, also checks text after a zero unit,
        // and the extra byte checks the terminator.
        const std::string expected = utf8Of(block.data() + f.offset, f.chars);
        FUZZ_CHECK(std::memcmp(at, expected.c_str(), expected.size() + 1) == 0, "field at %d", f.offset);
        // Fields start at fixed distances, however short the text in them is.
        at += cardTextFieldSize(f.chars);
    }
}

// The exports, each taking its record as untyped memory.
int decodeCN(const unsigned char* t, int n, void* out)
{
    return SDT_DecodeCNText(t, n, static_cast<ZZ_CNText*>(out));
}
int decodeGAT(const unsigned char* t, int n, void* out)
{
    return SDT_DecodeGATText(t, n, static_cast<ZZ_GATText*>(out));
}
int decodePRP(const unsigned char* t, int n, void* out)
{
    return SDT_DecodePRPText(t, n, static_cast<ZZ_PRPText*>(out));
}
int decodeType(const unsigned char* t, int n, void* out)
{
    return SDT_DecodeCardType(t, n, static_cast<char*>(out));
}

} // namespace

// The first byte picks the converter or one of four decoders, and for a decoder the second sets
// the block length; the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput in(data, size);
    const uint8_t which = in.byte() % 5;
    if (which == 4) {
        converter(in);
        return 0;
    }
    // Lengths around the shortest block the layouts accept, and the card's full block.
    const int textLen = ZZ_TEXT_MIN_SIZE - 8 + in.byte() % 16;
    // Takes at most textLen bytes of the input; the resize below fills a shorter one up with
    // zeros.
    std::vector<uint8_t> block(in.rest(), in.rest() + std::min(in.restSize(), size_t(std::max(textLen, 0))));
    // At least one byte is kept so that the block's pointer is not null even for a length of 0 or
    // less.
    block.resize(size_t(std::max(textLen, 1)));
    // Spare capacity could hide a read past textLen from the address sanitizer.
    block.shrink_to_fit();
    switch (which) {
    case 0:
        layout(CN_FIELDS, decodeCN, block, textLen);
        break;
    case 1:
        layout(GAT_FIELDS, decodeGAT, block, textLen);
        break;
    case 2:
        layout(PRP_FIELDS, decodePRP, block, textLen);
        break;
    default: {
        // The card type is checked as a layout of one field, so it goes through the same length
        // and text checks.
        const CardTextField types[] = {CARD_TYPE_FIELD};
        layout(types, decodeType, block, textLen);
        break;
    }
    }
    return 0;
}
