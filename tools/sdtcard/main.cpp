// sdtcard: reads identity cards from the command line. A client of the public header only.
#include "zuzarizez.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

struct Options {
    std::string port;
    int baud = 115200;
    std::string command;
    std::string photoPath;
    int logLevel = 7;
};

int usage()
{
    std::fprintf(stderr,
                 "usage: sdtcard --port PATH [--baud N] [--log LEVEL] COMMAND\n"
                 "commands:\n"
                 "  status              SAM status and identity\n"
                 "  read [--photo FILE] find, select and read the card; FILE receives the photo as BMP\n");
    return 2;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--port") {
            if (!value(o.port))
                return false;
        } else if (a == "--baud") {
            if (!value(v))
                return false;
            o.baud = std::atoi(v.c_str());
        } else if (a == "--log") {
            if (!value(v))
                return false;
            o.logLevel = std::atoi(v.c_str());
        } else if (a == "--photo") {
            if (!value(o.photoPath))
                return false;
        } else if (o.command.empty() && a[0] != '-') {
            o.command = a;
        } else {
            return false;
        }
    }
    return !o.port.empty() && !o.command.empty();
}

bool expect(const char* what, int result, int wanted)
{
    std::printf("%-22s 0x%02X%s\n", what, unsigned(result) & 0xFFFFFFFFu, result == wanted ? "" : "  (failed)");
    return result == wanted;
}

int status(void* reader)
{
    if (!expect("SAM status", SDT_GetSAMStatus(reader), ZZ_SW_SUCCESS))
        return 1;
    char id[40] = {0};
    if (!expect("SAM identity", SDT_GetSAMIDToStr(reader, id), ZZ_SW_SUCCESS))
        return 1;
    std::printf("%-22s %s\n", "SAM identity string", id);
    return 0;
}

using Fields = std::initializer_list<std::pair<const char*, std::string>>;

void printFields(Fields fields)
{
    for (const auto& f : fields)
        std::printf("  %-16s %s\n", f.first, f.second.c_str());
}

void printText(const unsigned char* text, unsigned textLen)
{
    char type[ZZ_TEXT_FIELD_SIZE(1)] = {0};
    if (SDT_DecodeCardType(text, int(textLen), type) != ZZ_TEXT_OK) {
        std::printf("text block too short to decode (%u bytes)\n", textLen);
        return;
    }
    if (type[0] == ' ' || type[0] == '\0') {
        ZZ_CNText t;
        std::printf("card type '%s': resident identity card\n", type);
        if (SDT_DecodeCNText(text, int(textLen), &t) == ZZ_TEXT_OK)
            printFields({{"name", t.name}, {"sex", t.sex}, {"nation", t.nation}, {"birth date", t.birthDate},
                         {"address", t.address}, {"id number", t.idNumber}, {"authority", t.authority},
                         {"valid", std::string(t.validFrom) + " - " + t.validTo}});
    } else if (std::strcmp(type, "J") == 0) {
        ZZ_GATText t;
        std::printf("card type 'J': Hong Kong/Macau/Taiwan residence permit\n");
        if (SDT_DecodeGATText(text, int(textLen), &t) == ZZ_TEXT_OK)
            printFields({{"name", t.name}, {"sex", t.sex}, {"birth date", t.birthDate}, {"address", t.address},
                         {"id number", t.idNumber}, {"authority", t.authority},
                         {"valid", std::string(t.validFrom) + " - " + t.validTo}, {"pass number", t.passNumber},
                         {"issue count", t.issueCount}});
    } else if (std::strcmp(type, "I") == 0 || std::strcmp(type, "Y") == 0) {
        ZZ_PRPText t;
        std::printf("card type '%s': foreigner's permanent residence permit\n", type);
        if (SDT_DecodePRPText(text, int(textLen), &t) == ZZ_TEXT_OK)
            printFields({{"english name", t.englishName}, {"chinese name", t.chineseName}, {"sex", t.sex},
                         {"birth date", t.birthDate}, {"country", t.country}, {"permit number", t.permitNumber},
                         {"issued", t.issueDate}, {"valid to", t.validTo}, {"version", t.version},
                         {"authority code", t.authorityCode}});
    } else {
        std::printf("card type '%s': unknown layout\n", type);
    }
}

int writePhoto(const unsigned char* photo, const std::string& path)
{
    static unsigned char bmp[ZZ_PHOTO_BMP_SIZE];
    int r = SDT_Wlt2BmpBuffer(photo, bmp, int(sizeof bmp));
    if (r != ZZ_PHOTO_OK) {
        std::printf("photo not decoded (result %d)%s\n", r,
                    r == ZZ_PHOTO_ERR_MODULE ? ": install the photo decoder module libwlt.so next to libzuzarizez.so" : "");
        return 1;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bmp, 1, sizeof bmp, f) != sizeof bmp) {
        std::printf("cannot write %s\n", path.c_str());
        if (f)
            std::fclose(f);
        return 1;
    }
    std::fclose(f);
    std::printf("photo written to %s (102 x 126 BMP)\n", path.c_str());
    return 0;
}

int read(void* reader, const Options& o)
{
    if (!expect("find card", SDT_StartFindIDCard(reader, nullptr), ZZ_SW_CARD_FOUND))
        return 1;
    if (!expect("select card", SDT_SelectIDCard(reader, nullptr), ZZ_SW_SUCCESS))
        return 1;
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned textLen = 0, photoLen = 0;
    if (!expect("read base message", SDT_ReadBaseMsg(reader, text, &textLen, photo, &photoLen), ZZ_SW_SUCCESS))
        return 1;
    std::printf("text block %u bytes, photo block %u bytes\n", textLen, photoLen);
    printText(text, textLen);
    if (!o.photoPath.empty() && photoLen > 0)
        return writePhoto(photo, o.photoPath);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o))
        return usage();
    if (o.logLevel < 7)
        SDT_ConfigLog(o.logLevel, ZZ_LOG_CONSOLE, nullptr);

    void* reader = SDT_OpenDevice2(nullptr, o.port.c_str(), o.baud);
    if (reader == nullptr) {
        std::fprintf(stderr, "sdtcard: cannot open %s\n", o.port.c_str());
        return 1;
    }
    int rc;
    if (o.command == "status")
        rc = status(reader);
    else if (o.command == "read")
        rc = read(reader, o);
    else
        rc = usage();
    SDT_CloseDevice(reader);
    return rc;
}
