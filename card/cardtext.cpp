// Splitting the card text block into UTF-8 fields.
#include "card/cardtext.h"
#include "support/logprintf.h"

namespace {

constexpr const char* TAG = "ZORAVE_JNI";
constexpr int LONGEST_FIELD = 60;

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

void dumpField(const unsigned char* text, const CardTextField& field, char* output)
{
    // Assembled byte by byte: the block need not be aligned, and it is little-endian
    // whatever the host's order.
    uint16_t units[LONGEST_FIELD];
    const unsigned char* bytes = text + field.offset;
    for (int i = 0; i < field.chars; ++i)
        units[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    UCS2toUTF8(units, field.chars, output);
    XLogPrintf(3, TAG, field.label, output);
}

template <int N>
void dumpLayout(const char* title, const CardTextField (&fields)[N], const unsigned char* text,
                char* const outputs[N])
{
    XLogPrintf(3, TAG, "%s", title);
    for (int k = 0; k < N; ++k)
        dumpField(text, fields[k], outputs[k]);
}

} // namespace

void UCS2toUTF8(const uint16_t* source, int count, char* destination)
{
    if (source == nullptr || destination == nullptr)
        return;
    auto* out = reinterpret_cast<unsigned char*>(destination);
    for (int i = 0; i < count; ++i) {
        unsigned c = source[i];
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
    *out = 0;
}

void dumpCN(const unsigned char* text, char* const outputs[CN_FIELD_COUNT])
{
    dumpLayout("证件类型: 居民身份证.\r\n", CN_FIELDS, text, outputs);
}

void dumpGAT(const unsigned char* text, char* const outputs[GAT_FIELD_COUNT])
{
    dumpLayout("证件类型: 港澳台居住证.\r\n", GAT_FIELDS, text, outputs);
}

void dumpPRP(const unsigned char* text, char* const outputs[PRP_FIELD_COUNT])
{
    dumpLayout("证件类型: 外国人永久居住证.\r\n", PRP_FIELDS, text, outputs);
}

void getCardType(const unsigned char* text, char* output)
{
    dumpField(text, CARD_TYPE_FIELD, output);
}
