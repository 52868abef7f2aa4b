// SPDX-License-Identifier: Apache-2.0
#include "card_record.h"

namespace sdtcard {

// The card's photo area is a whole block, as the decoder reads it.
void convertPhoto(CardRecord& r)
{
    // Leaves photoResult at 0, which means not tried.
    if (!r.card || r.card->photoLen == 0)
        return;
    // Filled apart from the record, so a failed conversion leaves no partial image in bmp.
    std::vector<unsigned char> bmp(ZZ_PHOTO_BMP_SIZE);
    r.photoResult = SDT_Wlt2BmpBuffer(r.card->photo, bmp.data(), int(bmp.size()));
    if (r.photoResult == ZZ_PHOTO_OK)
        r.bmp = std::move(bmp);
}

CardRecord decodeCard(CardBlocks blocks)
{
    CardRecord r;
    r.blocks = std::move(blocks);
    const CardBlocks& b = r.blocks;
    // A read that asked for the fingerprint passes a block even when the card has none.
    static const unsigned char kEmpty = 0;
    // Null says that no fingerprint was asked for. Asked for but absent needs a non-null pointer
    // with length 0, and data() of an empty vector may be null, hence kEmpty.
    const unsigned char* fingerprint = !b.withFingerprint      ? nullptr
                                       : b.fingerprint.empty() ? &kEmpty
                                                               : b.fingerprint.data();
    // Filled while still writable and shared as const only on success; otherwise the record keeps
    // its blocks with a null card.
    auto card = std::make_shared<ZZ_Card>();
    if (SDT_DecodeCard(b.text.data(), int(b.text.size()), b.photo.data(), int(b.photo.size()), fingerprint,
                       int(b.fingerprint.size()), card.get()) == ZZ_TEXT_OK)
        r.card = std::move(card);
    return r;
}

CardRecord eventRecord(const ZZ_WatchEvent& e)
{
    CardRecord r;
    // The card and its blocks are copied, so the record does not depend on the event's buffers
    // afterwards.
    r.card = std::make_shared<const ZZ_Card>(e.card);
    r.blocks = CardBlocks{{e.text, e.text + e.textLen},
                          {e.photo, e.photo + e.photoLen},
                          {e.fingerprint, e.fingerprint + e.fingerprintLen},
                          e.card.fingerprintRead != 0};
    // Must come after card is set, as convertPhoto does nothing without one.
    convertPhoto(r);
    return r;
}

std::string cardJson(const ZZ_Card& card, bool indented)
{
    std::string json(ZZ_CARD_JSON_MAX_SIZE, '\0');
    int len = 0;
    const int flags = ZZ_JSON_PHOTO | (indented ? ZZ_JSON_INDENT : 0);
    // The word null is itself valid JSON, so a stream of cards stays parseable.
    if (SDT_CardToJson(&card, flags, json.data(), int(json.size()), &len) != ZZ_TEXT_OK)
        return "null";
    json.resize(size_t(len));
    return json;
}

std::string cardJson(const CardRecord& record, bool indented)
{
    return record.card ? cardJson(*record.card, indented) : "null";
}

} // namespace sdtcard
