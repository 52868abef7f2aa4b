#include "card_record.h"

namespace sdtcard {

CardRecord decodeCard(CardBlocks blocks)
{
    CardRecord r;
    r.blocks = std::move(blocks);
    const CardBlocks& b = r.blocks;
    // A read that asked for the fingerprint passes a block even when the card has none.
    static const unsigned char kEmpty = 0;
    const unsigned char* fingerprint =
        !b.withFingerprint ? nullptr : b.fingerprint.empty() ? &kEmpty : b.fingerprint.data();
    auto card = std::make_shared<ZZ_Card>();
    if (SDT_DecodeCard(b.text.data(), int(b.text.size()), b.photo.data(), int(b.photo.size()), fingerprint,
                       int(b.fingerprint.size()), card.get()) == ZZ_TEXT_OK)
        r.card = std::move(card);
    if (r.card && r.card->photoLen > 0) {
        // The card's photo area is a whole block, as the decoder reads it.
        std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
        r.photoResult = SDT_Wlt2BmpBuffer(r.card->photo, bmp.data(), int(bmp.size()));
        if (r.photoResult == ZZ_PHOTO_OK)
            r.bmp = std::move(bmp);
    }
    return r;
}

std::string cardJson(const CardRecord& record, bool indented)
{
    if (!record.card)
        return "null";
    std::string json(ZZ_CARD_JSON_MAX_SIZE, '\0');
    int len = 0;
    const int flags = ZZ_JSON_PHOTO | (indented ? ZZ_JSON_INDENT : 0);
    if (SDT_CardToJson(record.card.get(), flags, json.data(), int(json.size()), &len) != ZZ_TEXT_OK)
        return "null";
    json.resize(size_t(len));
    return json;
}

} // namespace sdtcard
