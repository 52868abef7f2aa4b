#include "text_output.h"

#include "zuzarizez.h"

namespace sdtcard {

namespace {

void line(std::FILE* out, const char* label, const std::string& value)
{
    std::fprintf(out, "%-16s %s\n", label, value.c_str());
}

std::string shown(const Field& f)
{
    switch (f.kind) {
    case Field::Kind::Code:
        return f.name.empty() ? f.value + " (not in the code table)" : f.name + " (" + f.value + ")";
    case Field::Kind::Date:
        return f.name.empty() ? f.value : f.name;
    default:
        return f.value;
    }
}

std::string photoLine(const CardRecord& r, const std::string& note)
{
    if (r.blocks.photo.empty())
        return "none on the card";
    if (r.photoResult != ZZ_PHOTO_OK)
        return std::string("not decoded: ") + SDT_ResultText(ZZ_FAMILY_PHOTO, r.photoResult);
    return note.empty() ? "decoded (102 x 126 BMP; --photo FILE writes it)" : note;
}

} // namespace

void printText(std::FILE* out, const CardRecord& r, const std::string& photoNote)
{
    line(out, "card type", r.cardTypeName + " ('" + r.typeCharacter + "')");
    for (const Field& f : r.fields)
        line(out, f.label, shown(f));
    line(out, "photo", photoLine(r, photoNote));
    std::string blocks = "text " + std::to_string(r.blocks.text.size()) + " bytes, photo " +
                         std::to_string(r.blocks.photo.size()) + " bytes";
    if (r.blocks.withFingerprint)
        blocks += ", fingerprint " + std::to_string(r.blocks.fingerprint.size()) + " bytes";
    line(out, "blocks", blocks);
}

} // namespace sdtcard
