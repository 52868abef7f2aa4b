// SPDX-License-Identifier: Apache-2.0
// Splitting the card text block into UTF-8 fields.
#include "card/cardtext.h"
#include "support/logprintf.h"

namespace {

constexpr const char* TAG = "ZORAVE_JNI";
// Sizes the work buffer in fieldToUtf8, which does not check a field against it; the static_assert
// below does so for the three layout tables.
constexpr int LONGEST_FIELD = 60;

// Evaluated at compile time over a whole table. The tightest case is the last PRP field: offset
// 248 plus 2 bytes for its one character is exactly the 250 bytes a block must hold.
template <int N>
constexpr bool fieldsFit(const CardTextField (&fields)[N])
{
    for (const CardTextField& field : fields)
        if (field.chars > LONGEST_FIELD || field.offset + 2 * field.chars > CARD_TEXT_MIN_SIZE)
            return false;
    return true;
}
static_assert(fieldsFit(CN_FIELDS) && fieldsFit(GAT_FIELDS) && fieldsFit(PRP_FIELDS),
              "a field is longer than the work buffer or lies past the block's read area");

int dumpField(const unsigned char* text, const CardTextField& field, char* output)
{
    const int size = fieldToUtf8(text, field, output);
    // The label itself is the format string, so each table label needs exactly one %s and no other
    // conversion. A U+0000 inside the field ends the logged text early, though `size` counts the
    // bytes after it.
    XLogPrintf(3, TAG, field.label, output);
    return size;
}

// N comes from the table alone: `outputs` is really a plain pointer, so the compiler does not
// check that the caller's array has N entries, nor that each buffer is large enough.
template <int N>
void dumpLayout(const char* title, const CardTextField (&fields)[N], const unsigned char* text, char* const outputs[N],
                int* sizes)
{
    XLogPrintf(3, TAG, "%s", title);
    for (int k = 0; k < N; ++k) {
        const int size = dumpField(text, fields[k], outputs[k]);
        if (sizes != nullptr)
            sizes[k] = size;
    }
}

} // namespace

// Only the first `chars` units are filled and converted. The bytes 2D 4E become the unit 0x4E2D.
int fieldToUtf8(const unsigned char* text, const CardTextField& field, char* output)
{
    // Assembled byte by byte: the block need not be aligned, and it is little-endian
    // whatever the host's order.
    uint16_t units[LONGEST_FIELD];
    const unsigned char* bytes = text + field.offset;
    for (int i = 0; i < field.chars; ++i)
        units[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return UCS2toUTF8(units, field.chars, output);
}

// There is no size parameter, so the caller must provide 3 * count + 1 bytes. A surrogate pair
// stays within that: it takes 4 bytes for two units, where 6 are allowed.
int UCS2toUTF8(const uint16_t* source, int count, char* destination)
{
    if (source == nullptr || destination == nullptr)
        return 0;
    auto* out = reinterpret_cast<unsigned char*>(destination);
    for (int i = 0; i < count; ++i) {
        unsigned c = source[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            // A high half followed by a low one is one character beyond the basic plane;
            // any other half stands for nothing and becomes the replacement character.
            const bool pair = c <= 0xDBFF && i + 1 < count && source[i + 1] >= 0xDC00 && source[i + 1] <= 0xDFFF;
            // Also taken by a high half in the last position: `i + 1 < count` keeps the test from
            // reading beyond the source.
            if (!pair) {
                c = 0xFFFD;
            } else {
                // Moves `i` on to the low half, so the loop does not meet it again as a lone one.
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (source[++i] - 0xDC00u);
                *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
                // The four bytes are already out; falling through would encode the character a
                // second time in the three-byte form.
                continue;
            }
        }
        // From here `c` fits 16 bits, so three bytes are enough: 0x4E2D becomes E4 B8 AD. A 0 unit
        // takes the first branch and does not stop the loop.
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    *out++ = 0;
    // Counts the terminator, so an empty source returns 1. With U+0000 inside a field this count,
    // not strlen, tells how much was written.
    return static_cast<int>(out - reinterpret_cast<unsigned char*>(destination));
}

// Does not look at the card-type character: the caller has to know that the block has this layout,
// and the same holds for the two functions below.
void dumpCN(const unsigned char* text, char* const outputs[CN_FIELD_COUNT], int* sizes)
{
    dumpLayout("证件类型: 居民身份证.\r\n", CN_FIELDS, text, outputs, sizes);
}

void dumpGAT(const unsigned char* text, char* const outputs[GAT_FIELD_COUNT], int* sizes)
{
    dumpLayout("证件类型: 港澳台居住证.\r\n", GAT_FIELDS, text, outputs, sizes);
}

void dumpPRP(const unsigned char* text, char* const outputs[PRP_FIELD_COUNT], int* sizes)
{
    dumpLayout("证件类型: 外国人永久居住证.\r\n", PRP_FIELDS, text, outputs, sizes);
}

// Logs the character through dumpField; converting CARD_TYPE_FIELD with fieldToUtf8 gives the same
// bytes without the log line.
int getCardType(const unsigned char* text, char* output)
{
    return dumpField(text, CARD_TYPE_FIELD, output);
}
