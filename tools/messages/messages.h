// SPDX-License-Identifier: Apache-2.0
// The words of the tool and of the bridge in the user's language, through gettext: English in
// the sources, the other languages in the catalogs of po/.
#pragma once

#include <libintl.h>

#include <string>

namespace sdtcard {

// A message in the language of the messages (xgettext collects the arguments of tr).
__attribute__((format_arg(1))) inline const char* tr(const char* english)
{
    return gettext(english);
}

// A message whose English words mean something else in another place: the context ("IC card")
// tells the catalog which (xgettext collects trIn's as context and message).
const char* trIn(const char* context, const char* english);

// Marks a message for the catalog where it is stored; tr() is called where it is shown.
#define N_(english) english

// Takes the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), with the
// catalogs of the build tree when the program runs from there and otherwise the installed
// ones, found from the program's own folder by localeFromProgramDir (the tool in bin and the
// bridge in libexec are at different depths). Numbers, dates and sorting keep the C
// locale's form. Called once, first thing in main.
void setUpMessages(const char* localeFromProgramDir);

// The language of the catalog in use ("zh_CN"), or "en" when none matched.
const char* messageLanguage();

// The library's sentence for a result, in the language of the messages.
const char* resultText(int family, int code);

// Whether a UTF-8 sequence that starts with this byte is a wide character: Chinese, and
// full-width punctuation (three bytes leading with E3..E9 or EF), two columns on a terminal.
inline bool leadsWide(unsigned char lead)
{
    return (lead >= 0xE3 && lead <= 0xE9) || lead == 0xEF;
}

// The columns a UTF-8 text takes on a terminal.
size_t columns(const std::string& text);

// A message with its printf arguments filled in.
std::string format(const char* message, ...) __attribute__((format(printf, 1, 2)));

} // namespace sdtcard
