// SPDX-License-Identifier: Apache-2.0
#include "help_format.h"

#include <set>
#include <sstream>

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
        std::istringstream words(line);
        std::string word;
        size_t used = 0;
        while (words >> word) {
            if (used > 0 && used + 1 + word.size() > room) {
                out += "\n" + std::string(indent, ' ');
                used = 0;
            } else if (used > 0) {
                out += ' ';
                ++used;
            }
            out += word;
            used += word.size();
        }
    }
    return out;
}

HelpFormatter::HelpFormatter()
{
    column_width(kNameColumn);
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
        text += " (required)";
    if (!opt->get_excludes().empty())
        text += " (not with " + names(opt->get_excludes()) + ")";
    if (!opt->get_needs().empty())
        text += " (needs " + names(opt->get_needs()) + ")";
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
