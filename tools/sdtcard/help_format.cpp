// SPDX-License-Identifier: Apache-2.0
#include "help_format.h"

#include "messages.h"

#include <set>
#include <sstream>
#include <vector>

namespace sdtcard {

namespace {

constexpr size_t kLineWidth = 80;
constexpr size_t kNameColumn = 30; // where the text column starts
constexpr size_t kGap = 2;         // the least space between a name and its text

// "  NAME" then the text in its column, on the next line when the name reaches into it.
std::string entry(const std::string& name, const std::string& text)
{
    std::string out = "  " + name;
    out.erase(out.find_last_not_of(' ') + 1); // a flag's name may come with a space after it
    if (text.empty())
        return out + "\n";
    if (out.size() + kGap > kNameColumn)
        out += "\n" + std::string(kNameColumn, ' ');
    else
        out += std::string(kNameColumn - out.size(), ' ');
    return out + wrapText(text, kNameColumn, kLineWidth) + "\n";
}

// What a line breaks into: words between spaces, and each wide character on its own, since
// Chinese puts no spaces between its words.
struct Piece {
    std::string text;
    size_t columns;
    bool spaceBefore;
};

// Full-width punctuation that never starts a line, and that never ends one.
constexpr const char* kNoLineStart[] = {"，", "。", "；", "：", "、", "）", "”", "！", "？"};
constexpr const char* kNoLineEnd[] = {"（", "“"};

template <size_t N>
bool among(const std::string& character, const char* const (&set)[N])
{
    for (const char* c : set)
        if (character == c)
            return true;
    return false;
}

std::vector<Piece> pieces(const std::string& line)
{
    std::vector<Piece> out;
    bool space = false;
    bool inWord = false;
    bool glued = false; // the next character stays with the piece before it
    for (size_t i = 0; i < line.size();) {
        const auto lead = static_cast<unsigned char>(line[i]);
        if (lead == ' ' || lead == '\t') {
            space = true;
            inWord = glued = false;
            ++i;
        } else if (leadsWide(lead) && i + 3 <= line.size()) {
            const std::string character = line.substr(i, 3);
            if (!out.empty() && !space && (glued || among(character, kNoLineStart))) {
                out.back().text += character;
                out.back().columns += 2;
            } else {
                out.push_back({character, 2, space});
            }
            glued = among(character, kNoLineEnd);
            space = inWord = false;
            i += 3;
        } else {
            if (!inWord && !(glued && !out.empty()))
                out.push_back({"", 0, space});
            glued = false;
            out.back().text += line[i];
            // A continuation byte of a narrow character adds no column.
            if ((lead & 0xC0) != 0x80)
                ++out.back().columns;
            space = false;
            inWord = true;
            ++i;
        }
    }
    return out;
}

std::string names(const std::set<CLI::Option*>& options)
{
    std::string out;
    for (const CLI::Option* o : options)
        out += (out.empty() ? "" : ", ") + o->get_name();
    return out;
}

} // namespace

std::string wrapText(const std::string& text, size_t indent, size_t width)
{
    const size_t room = width > indent + 20 ? width - indent : 20;
    std::string out;
    std::istringstream lines(text);
    std::string line;
    bool firstLine = true;
    while (std::getline(lines, line)) {
        if (!firstLine)
            out += "\n" + std::string(indent, ' ');
        firstLine = false;
        size_t used = 0;
        for (const Piece& piece : pieces(line)) {
            if (used > 0 && used + (piece.spaceBefore ? 1 : 0) + piece.columns > room) {
                out += "\n" + std::string(indent, ' ');
                used = 0;
            } else if (used > 0 && piece.spaceBefore) {
                out += ' ';
                ++used;
            }
            out += piece.text;
            used += piece.columns;
        }
    }
    return out;
}

HelpFormatter::HelpFormatter()
{
    column_width(kNameColumn);
    for (const char* key : {N_("Usage"), N_("OPTIONS"), N_("SUBCOMMAND"), N_("SUBCOMMANDS"), N_("Positionals")})
        label(key, tr(key));
}

std::string HelpFormatter::make_option(const CLI::Option* opt, bool positional) const
{
    return entry(make_option_name(opt, positional) + make_option_opts(opt), make_option_desc(opt));
}

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const
{
    if (!opt->get_option_text().empty())
        return " " + opt->get_option_text();
    // A positional is named by its value already; a flag takes none.
    if (opt->get_positional() || opt->get_type_size() == 0)
        return "";
    // The type name without the validators' descriptions that CLI11 appends after colons.
    const std::string type = opt->get_type_name();
    return " " + type.substr(0, type.find(':'));
}

std::string HelpFormatter::make_option_desc(const CLI::Option* opt) const
{
    std::string text = opt->get_description();
    if (opt->get_required())
        text += tr(" (required)");
    if (!opt->get_excludes().empty())
        text += format(tr(" (not with %s)"), names(opt->get_excludes()).c_str());
    if (!opt->get_needs().empty())
        text += format(tr(" (needs %s)"), names(opt->get_needs()).c_str());
    return text;
}

std::string HelpFormatter::make_subcommand(const CLI::App* sub) const
{
    return entry(sub->get_display_name(true), sub->get_description());
}

std::string HelpFormatter::make_description(const CLI::App* app) const
{
    const std::string text = app->get_description();
    return text.empty() ? "" : wrapText(text, 0, kLineWidth) + "\n";
}

} // namespace sdtcard
