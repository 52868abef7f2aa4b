// A card read, as the tool shows it: the blocks as they came, and the text block decoded
// by card type into fields with trimmed values, named codes and ISO dates.
#pragma once

#include <string>
#include <vector>

namespace sdtcard {

struct CardBlocks {
    std::vector<unsigned char> text, photo, fingerprint;
    bool withFingerprint = false; // the fingerprint block was asked for
};

struct Field {
    enum class Kind { Text, Code, Date };
    const char* key;   // JSON name
    const char* label; // text output label
    Kind kind;
    std::string value; // as on the card, padding trimmed
    std::string name;  // Code: the code's name ("" when unknown); Date: YYYY-MM-DD ("" when no date)
};

struct CardRecord {
    std::string cardType;       // "resident", "permit", "foreigner" or "unknown"
    std::string typeCharacter;  // the card-type character as on the card
    std::string cardTypeName;   // in words
    std::vector<Field> fields;  // empty when the text block does not decode
    CardBlocks blocks;
    int photoResult = 0;        // SDT_Wlt2BmpBuffer's result; 0: not tried (no photo block)
    std::vector<unsigned char> bmp; // the photo as a BMP file when photoResult is ZZ_PHOTO_OK
};

// Decodes the text block by its card type and converts the photo block, if any.
CardRecord decodeCard(CardBlocks blocks);

} // namespace sdtcard
