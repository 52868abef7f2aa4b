// SPDX-License-Identifier: Apache-2.0
#include "card_model.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace zzemu {

namespace {

// clang-format off
const std::vector<TextField> kResident = {
    {"name", 0, 30},        {"sex", 30, 2},         {"nation", 32, 4},      {"birth", 36, 16},
    {"address", 52, 70},    {"id_number", 122, 36}, {"authority", 158, 30}, {"valid_from", 188, 16},
    {"valid_to", 204, 16},
};
// Each row is key, byte offset and byte length, at two bytes a character, so a name of 30 bytes
// holds 15. The shared fields lie where the resident card has them; bytes 32 to 35, its nation,
// have no key here, and two more fields follow from 220.
const std::vector<TextField> kPermit = {
    {"name", 0, 30},          {"sex", 30, 2},          {"birth", 36, 16},      {"address", 52, 70},
    {"id_number", 122, 36},   {"authority", 158, 30},  {"valid_from", 188, 16}, {"valid_to", 204, 16},
    {"pass_number", 220, 18}, {"issues", 238, 4},
};
const std::vector<TextField> kForeigner = {
    {"name_en", 0, 120},   {"sex", 120, 2},      {"permit_number", 122, 30}, {"country", 152, 6},
    {"name_cn", 158, 30},  {"issued", 188, 16},  {"valid_to", 204, 16},      {"birth", 220, 16},
    {"version", 236, 4},   {"authority_code", 240, 8},
};
// clang-format on

char defaultCardType(CardLayout layout)
{
    // A resident card takes the default, a blank.
    switch (layout) {
    case CardLayout::Permit:
        return 'J';
    case CardLayout::Foreigner:
        return 'I';
    default:
        return ' ';
    }
}

std::string trim(const std::string& s)
{
    // The carriage return is in the set so that files with CRLF line ends parse alike.
    const char* ws = " \t\r\n";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

int hexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// UTF-8 to the card's UTF-16 units: a character beyond the basic plane becomes its surrogate
// pair. "\uXXXX" gives one unit as it is, so that a card file can hold what UTF-8 cannot
// carry (a lone surrogate, as some cards hold); "\\" is one backslash.
bool toUtf16(const std::string& s, std::vector<uint16_t>& out)
{
    // The header has no increment: each branch moves i on by the bytes it used. On failure, out
    // may already hold the units converted so far.
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '\\') {
            if (i + 1 < s.size() && s[i + 1] == '\\') {
                out.push_back('\\');
                i += 2;
                continue;
            }
            // The length test comes first, so that neither the 'u' nor the four digits are read
            // past the end. An escape is six bytes long.
            if (i + 6 > s.size() || s[i + 1] != 'u')
                return false;
            unsigned unit = 0;
            for (size_t k = 2; k < 6; ++k) {
                const int d = hexDigit(s[i + k]);
                if (d < 0)
                    return false;
                unit = unit << 4 | unsigned(d);
            }
            out.push_back(uint16_t(unit));
            i += 6;
            continue;
        }
        unsigned cp = 0;
        size_t n = 0;
        // The lead byte gives the sequence length and the top bits. For E6 9D 8E, cp starts as 6,
        // becomes 0x19D, then 0x674E.
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else {
            // A continuation byte with no lead, or a byte from 0xF8 up.
            return false;
        }
        // Guards the loop below against a character cut off at the end of the text.
        if (i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        // Surrogates are refused in this form; a lone one can enter only through the escape above.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 after the subtraction: its upper bits, 0x3D, give 0xD83D and
            // its lower ten, 0x200, give 0xDE00.
            out.push_back(uint16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(uint16_t(cp));
        }
        i += n;
    }
    return true;
}

// Hexadecimal bytes, spaces allowed between them.
bool fromHex(const std::string& s, std::vector<uint8_t>& out)
{
    // Holds the first digit of a pair, or -1 between pairs. A space is skipped only between pairs,
    // so "0A 1B" passes and "0 A" fails.
    int high = -1;
    for (char ch : s) {
        if (ch == ' ' && high < 0)
            continue;
        const int d = hexDigit(ch);
        if (d < 0)
            return false;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(uint8_t(high << 4 | d));
            high = -1;
        }
    }
    // An odd digit left over is an error; an empty text is valid and gives no bytes.
    return high < 0;
}

// False with the system's reason when the file cannot be read whole. A directory opens like
// a file and fails only at its first read, where a stream would throw.
bool readFile(const std::string& path, std::vector<uint8_t>& out, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Collected apart from out, which stays as it was when the read fails.
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool failed = std::ferror(f) != 0;
    // Saved at once, because fclose may change errno.
    const int cause = errno;
    std::fclose(f);
    if (failed) {
        error = "cannot read " + path + ": " + std::strerror(cause);
        return false;
    }
    out = std::move(bytes);
    return true;
}

// The caller gives the starting value h, which lets derivedBytes mix in a salt. The product wraps
// modulo 2^32.
uint32_t fnv1a(const std::vector<uint8_t>& bytes, uint32_t h)
{
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

struct Line {
    int number;
    std::string key;
    std::string value;
};

} // namespace

const std::vector<TextField>& textFields(CardLayout layout)
{
    switch (layout) {
    case CardLayout::Permit:
        return kPermit;
    case CardLayout::Foreigner:
        return kForeigner;
    default:
        return kResident;
    }
}

// Returns the raw bytes, two to a character and with the padding blanks. The key is looked up in
// the table of the current layout; a key that is not there gives an empty vector.
std::vector<uint8_t> CardModel::field(const char* key) const
{
    for (const TextField& f : textFields(layout))
        if (std::string(f.key) == key)
            return std::vector<uint8_t>(text.begin() + long(f.offset), text.begin() + long(f.offset + f.bytes));
    return {};
}

std::vector<uint8_t> CardModel::derivedBytes(uint32_t salt, size_t n) const
{
    // The seed depends on the text block and the salt alone: the same card gives the same bytes on
    // each run, and different salts keep its photo, fingerprint and selection reply apart.
    uint32_t x = fnv1a(text, 2166136261u ^ salt);
    std::vector<uint8_t> out(n);
    for (uint8_t& b : out) {
        x ^= x << 13; // xorshift32: cheap, deterministic, never stuck at 0 from a non-zero seed
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x >> 24);
    }
    return out;
}

// Works in two passes over the lines, because the layout decides which keys exist and where they
// go; the layout line may therefore stand anywhere. The card is built aside and moved out only at
// the end, so a failure leaves the caller's card unchanged.
bool parseCard(const std::string& description, const std::string& baseDir, CardModel& card, std::string& error)
{
    std::vector<Line> lines;
    std::istringstream in(description);
    std::string raw;
    // Counts blank and comment lines too, so that messages give the line number an editor shows.
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a value may contain more of them. A '#' after the start of a
        // line belongs to the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(number) + ": expected key = value";
            return false;
        }
        lines.push_back({number, trim(line.substr(0, eq)), trim(line.substr(eq + 1))});
    }
    // Returns false so that a caller can set the message and leave in one statement.
    auto fail = [&](const Line& l, const std::string& what) {
        error = "line " + std::to_string(l.number) + " (" + l.key + "): " + what;
        return false;
    };

    CardModel c;
    for (const Line& l : lines) {
        if (l.key != "layout")
            continue;
        if (l.value == "resident")
            c.layout = CardLayout::Resident;
        else if (l.value == "permit")
            c.layout = CardLayout::Permit;
        else if (l.value == "foreigner")
            c.layout = CardLayout::Foreigner;
        else
            return fail(l, "layout is resident, permit or foreigner");
    }
    c.text.assign(kTextBlockSize, 0);
    // Only the low byte of each unit is set; the high byte stays 0 from the line above, which
    // makes 0x20 0x00, a little-endian space.
    for (size_t i = 0; i < kTextBlockSize; i += 2)
        c.text[i] = ' '; // blank UCS-2 spaces, as an unwritten field reads on a card
    c.text[kCardTypeOffset] = uint8_t(defaultCardType(c.layout));

    // Relative paths start from the card file's directory, not from the process's working
    // directory.
    const auto base = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : baseDir + "/" + p; };
    bool photoGiven = false;
    bool fingerprintGenerated = false;
    for (const Line& l : lines) {
        if (l.key == "layout")
            continue;
        // Accepted in all layouts though none of the tables lists it; it replaces the layout's
        // default letter.
        const TextField cardType{"card_type", kCardTypeOffset, 2};
        const TextField* target = l.key == cardType.key ? &cardType : nullptr;
        for (const TextField& f : textFields(c.layout))
            if (l.key == f.key)
                target = &f;
        if (target != nullptr) {
            std::vector<uint16_t> units;
            if (!toUtf16(l.value, units))
                return fail(l, "not UTF-8 text (a \\uXXXX escape takes four hexadecimal digits)");
            // Counts UTF-16 units, so a character beyond the basic plane takes two places.
            if (units.size() * 2 > target->bytes)
                return fail(l, "longer than the field's " + std::to_string(target->bytes / 2) + " characters");
            for (size_t i = 0; i < units.size(); ++i) {
                c.text[target->offset + 2 * i] = uint8_t(units[i]);
                c.text[target->offset + 2 * i + 1] = uint8_t(units[i] >> 8);
            }
        } else if (l.key == "photo_file" || l.key == "fingerprint_file") {
            std::vector<uint8_t>& block = l.key == "photo_file" ? c.photo : c.fingerprint;
            std::string why;
            if (!readFile(base(l.value), block, why))
                return fail(l, why);
            if (block.size() > kMaxFileBlock)
                return fail(l, "more than " + std::to_string(kMaxFileBlock) + " bytes");
            // Even an empty file counts as given: the card then has an empty photo and none is
            // generated.
            photoGiven = photoGiven || l.key == "photo_file";
        } else if (l.key == "fingerprint") {
            if (l.value != "yes" && l.value != "no")
                return fail(l, "fingerprint is yes or no");
            fingerprintGenerated = l.value == "yes";
        } else if (l.key == "card_manage" || l.key == "new_app") {
            std::vector<uint8_t>& block = l.key == "card_manage" ? c.cardManage : c.newApp;
            // fromHex appends, so without this a repeated key would join its values.
            block.clear();
            if (!fromHex(l.value, block))
                return fail(l, "expected hexadecimal bytes");
        } else {
            return fail(l, "unknown key for this layout");
        }
    }
    // Has to wait until all lines are in, since the bytes are derived from the finished text
    // block.
    if (!photoGiven)
        c.photo = c.derivedBytes(0x50484F54, kPhotoBlockSize);
    // Bytes from a fingerprint_file take precedence over generated ones, whichever line came
    // first.
    if (fingerprintGenerated && c.fingerprint.empty())
        c.fingerprint = c.derivedBytes(0x46505254, kFingerprintBlockSize);
    card = std::move(c);
    return true;
}

bool loadCardFile(const std::string& path, CardModel& card, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!readFile(path, bytes, error))
        return false;
    const size_t slash = path.find_last_of('/');
    // "cards/a.txt" gives "cards" and a bare name gives ".". For "/a.txt" the directory is empty,
    // and the '/' that parseCard adds makes it the root again.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!parseCard(std::string(bytes.begin(), bytes.end()), dir, card, error)) {
        // Only parse errors need the path put in front; readFile's message already names it.
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace zzemu
