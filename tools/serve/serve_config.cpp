#include "serve_config.h"

#include "serve_access.h"
#include "serve_peers.h"

#include <cstdlib>
#include <fstream>

namespace sdtcard {

namespace {

std::string trim(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return "";
    return s.substr(begin, s.find_last_not_of(" \t\r") - begin + 1);
}

} // namespace

bool readServeConfig(const std::vector<std::string>& files, ServeConfig& config, std::string& error)
{
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in)
            continue;
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            line = trim(line.substr(0, line.find('#')));
            if (line.empty())
                continue;
            const size_t eq = line.find('=');
            const std::string key = eq == std::string::npos ? "" : trim(line.substr(0, eq));
            const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
            const std::string where = file + ":" + std::to_string(number) + ": ";
            uid_t uid = 0;
            if (key == "allow-user" && !value.empty()) {
                if (!userId(value, uid)) {
                    error = where + "no user '" + value + "' on this machine";
                    return false;
                }
                config.users.insert(uid);
                continue;
            }
            if (key != "allow-origin" || value.empty()) {
                error = where + "expected 'allow-origin = ORIGIN' or 'allow-user = USER', got '" + line + "'";
                return false;
            }
            const std::string problem = originProblem(value);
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
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdg != nullptr && *xdg != '\0')
        files.push_back(std::string(xdg) + "/zuzarizez/serve.conf");
    else if (home != nullptr && *home != '\0')
        files.push_back(std::string(home) + "/.config/zuzarizez/serve.conf");
    return files;
}

} // namespace sdtcard
