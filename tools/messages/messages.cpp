// SPDX-License-Identifier: Apache-2.0
#include "messages.h"

#include "zuzarizez.h"

#include <climits>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace sdtcard {

namespace {

char g_language[32] = "en";

// The build tree's catalogs for a program of the build tree, else those installed beside the
// program's prefix (so that a staged or moved installation still finds its own).
std::string localeDir(const char* localeFromProgramDir)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return ZZ_INSTALL_LOCALEDIR;
    exe[n] = '\0';
    char buildRoot[PATH_MAX];
    if (realpath(ZZ_BUILD_ROOT, buildRoot) != nullptr && std::strncmp(exe, buildRoot, std::strlen(buildRoot)) == 0 &&
        exe[std::strlen(buildRoot)] == '/')
        return ZZ_BUILD_LOCALEDIR;
    std::string dir(exe);
    return dir.substr(0, dir.rfind('/') + 1) + localeFromProgramDir;
}

// The catalog's header names its language; without a catalog gettext("") is "" itself.
void findLanguage()
{
    const char* header = gettext("");
    const char* field = std::strstr(header, "Language: ");
    if (field == nullptr)
        return;
    field += std::strlen("Language: ");
    const size_t length = std::strcspn(field, "\n");
    if (length > 0 && length < sizeof g_language)
        std::snprintf(g_language, sizeof g_language, "%.*s", int(length), field);
}

} // namespace

void setUpMessages(const char* localeFromProgramDir)
{
    // Only the categories the messages need: every other one the tool keeps in the C form,
    // and loading them all would cost each start a dozen files.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    bindtextdomain(ZZ_TEXT_DOMAIN, localeDir(localeFromProgramDir).c_str());
    bind_textdomain_codeset(ZZ_TEXT_DOMAIN, "UTF-8");
    textdomain(ZZ_TEXT_DOMAIN);
    findLanguage();
}

const char* trIn(const char* context, const char* english)
{
    // gettext's key for a message in a context, as msgfmt stores it.
    const std::string key = std::string(context) + '\004' + english;
    const char* translated = gettext(key.c_str());
    return translated == key.c_str() ? english : translated;
}

const char* messageLanguage()
{
    return g_language;
}

const char* resultText(int family, int code)
{
    return SDT_ResultTextIn(family, code, g_language);
}

size_t columns(const std::string& text)
{
    size_t n = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) // a continuation byte adds no column
            n += leadsWide(byte) ? 2 : 1;
    }
    return n;
}

std::string format(const char* message, ...)
{
    va_list args;
    va_start(args, message);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, message, args);
    va_end(args);
    std::string out(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(out.data(), out.size() + 1, message, again);
    va_end(again);
    return out;
}

} // namespace sdtcard
