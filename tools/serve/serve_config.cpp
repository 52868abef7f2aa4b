// SPDX-License-Identifier: Apache-2.0
#include "serve_config.h"

#include "messages.h"
#include "serve_access.h"
#include "serve_peers.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace sdtcard {

namespace {

// Gathers the allowed origins and users from the configuration files, `key = value` on each line
// with # starting a comment. serveConfigFiles() names the files, and readServeConfig() takes each
// through readText(), cuts it into lines and checks every value before adding it. A missing file
// is skipped, but an unreadable one or a single bad line fails the whole reading, with the file,
// and for a line its number, in the error.
std::string trim(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

// The text of `file`; false with `error` when it is there but not a file that can be read.
// Opened without blocking, so that a FIFO put in its place cannot hold start-up.
bool readText(const std::string& file, std::string& text, bool& present, std::string& error)
{
    const int fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Only ENOENT counts as absent. Any other failure, such as missing permission, is reported, so
    // that a file's rules are not dropped unnoticed.
    present = fd >= 0 || errno != ENOENT;
    if (!present)
        return true;
    if (fd < 0) {
        error = format(tr("%s: cannot be read: %s"), file.c_str(), std::strerror(errno));
        return false;
    }
    struct stat st {};
    // The open descriptor is examined, not the path, so the file checked is the very one read
    // below.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!ok)
        error = format(tr("%s: not a regular file"), file.c_str());
    char block[4096];
    ssize_t n = 0;
    while (ok && (n = read(fd, block, sizeof block)) > 0)
        text.append(block, size_t(n));
    // read() gives 0 at the end of the file and a negative number on failure. The message is made
    // before close(), which may change errno.
    if (ok && n < 0) {
        error = format(tr("%s: cannot be read: %s"), file.c_str(), std::strerror(errno));
        ok = false;
    }
    close(fd);
    return ok;
}

} // namespace

// Entries are added to what `config` already holds, so a later file extends an earlier one and
// cannot take anything back. On failure the entries before the bad line stay in it.
bool readServeConfig(const std::vector<std::string>& files, bool plainHttpAllowed, ServeConfig& config,
                     std::string& error)
{
    for (const std::string& file : files) {
        std::string text;
        bool present = false;
        if (!readText(file, text, present, error))
            return false;
        if (!present)
            continue;
        std::istringstream in(text);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // Without a # find() gives npos and the whole line is kept. Blank and comment lines
            // are skipped but still counted, so the number in an error matches the file.
            line = trim(line.substr(0, line.find('#')));
            if (line.empty())
                continue;
            const size_t eq = line.find('=');
            // A line without = gets an empty key and so ends in the "expected" error below, as
            // does a key without a value.
            const std::string key = eq == std::string::npos ? "" : trim(line.substr(0, eq));
            const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
            const std::string where = file + ":" + std::to_string(number) + ": ";
            uid_t uid = 0;
            if (key == "allow-user" && !value.empty()) {
                if (!userId(value, uid)) {
                    error = where + format(tr("no user '%s' on this machine"), value.c_str());
                    return false;
                }
                config.users.insert(uid);
                continue;
            }
            if (key != "allow-origin" || value.empty()) {
                error = where +
                        format(tr("expected 'allow-origin = ORIGIN' or 'allow-user = USER', got '%s'"), line.c_str());
                return false;
            }
            std::string problem = originProblem(value);
            // The plain http test is made only on a well-formed origin, so a malformed one is
            // reported for its form.
            if (problem.empty() && !plainHttpAllowed && plainHttpElsewhere(value))
                problem = plainHttpProblem(value);
            if (!problem.empty()) {
                error = where + problem;
                return false;
            }
            config.origins.insert(value);
        }
    }
    return true;
}

std::vector<std::string> serveConfigFiles()
{
    std::vector<std::string> files{"/etc/zuzarizez/serve.conf"};
    // An empty variable counts as unset. XDG_CONFIG_HOME replaces the directory under HOME rather
    // than adding to it, and with neither set only the system file is read.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && *xdg != '\0')
        files.push_back(std::string(xdg) + "/zuzarizez/serve.conf");
    else if (home != nullptr && *home != '\0')
        files.push_back(std::string(home) + "/.config/zuzarizez/serve.conf");
    return files;
}

} // namespace sdtcard
