// SPDX-License-Identifier: Apache-2.0
// How --help lays out options and commands: the name and its value on the left, the text in
// a column of its own to the right, wrapped, with never less than two spaces between the two
// (help2man and the eye both split there). What CLI11 would append to the name (a
// validator's range, "Excludes: --usb", "REQUIRED") goes into the text as words instead.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace sdtcard {

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();

    std::string make_option(const CLI::Option* opt, bool positional) const override;
    std::string make_option_opts(const CLI::Option* opt) const override;
    std::string make_option_desc(const CLI::Option* opt) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    std::string make_description(const CLI::App* app) const override;
};

// `text` wrapped at `width` columns, each line after the first indented by `indent` spaces;
// line breaks in the text are kept.
std::string wrapText(const std::string& text, size_t indent, size_t width);

} // namespace sdtcard
