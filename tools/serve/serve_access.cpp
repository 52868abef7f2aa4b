// SPDX-License-Identifier: Apache-2.0
#include "serve_access.h"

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

// "FILE:LINE: problem", for a line of a configuration file that is refused.
std::string lineProblem(const std::string& file, int number, const std::string& problem)
{
    return file + ":" + std::to_string(number) + ": " + problem;
}

} // namespace

void AccessPolicy::listening(int port, bool ownPages)
{
    const std::string p = std::to_string(port);
    hosts_ = {"127.0.0.1:" + p, "[::1]:" + p, "localhost:" + p};
    own_.clear();
    if (ownPages)
        for (const std::string& h : hosts_)
            own_.insert("http://" + h);
}

bool AccessPolicy::originAllowed(const std::string& origin) const
{
    return allowed_.count(origin) > 0 || own_.count(origin) > 0;
}

AccessVerdict AccessPolicy::check(const AccessRequest& r) const
{
    AccessVerdict v;
    if (hosts_.count(r.host) == 0) {
        v.reason = "the request is addressed to '" + r.host + "', not to this service on the loopback address";
        return v;
    }
    if (!r.origin.empty()) {
        if (!originAllowed(r.origin)) {
            v.reason = "origin " + r.origin + " is not on the allow-list (--allow-origin, serve.conf)";
            return v;
        }
        v.allowed = true;
        v.corsOrigin = r.origin;
        return v;
    }
    // A browser that sends no Origin still says where the request came from: only the
    // service's own pages are answered then.
    if (!r.secFetchSite.empty()) {
        v.allowed = r.secFetchSite == "same-origin" && !own_.empty();
        if (!v.allowed)
            v.reason = "a browser request from a page whose origin is not known (Sec-Fetch-Site: " + r.secFetchSite +
                       ") is not answered";
        return v;
    }
    v.allowed = !requireOrigin_;
    if (!v.allowed)
        v.reason = "the request names no origin, and the service runs with --require-origin";
    return v;
}

std::string originProblem(const std::string& origin)
{
    const size_t scheme = origin.find("://");
    if (scheme == std::string::npos || scheme == 0 || origin.size() == scheme + 3)
        return "'" + origin + "' is not an origin (scheme://host[:port], for example https://desk.example.org)";
    if (origin.find('/', scheme + 3) != std::string::npos)
        return "'" + origin + "' has a path: an origin is scheme://host[:port] only, without a trailing /";
    return "";
}

bool readAllowedOrigins(const std::vector<std::string>& files, std::set<std::string>& origins, std::string& error)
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
            const std::string origin = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
            if (eq == std::string::npos || trim(line.substr(0, eq)) != "allow-origin" || origin.empty()) {
                error = lineProblem(file, number, "expected 'allow-origin = ORIGIN', got '" + line + "'");
                return false;
            }
            const std::string problem = originProblem(origin);
            if (!problem.empty()) {
                error = lineProblem(file, number, problem);
                return false;
            }
            origins.insert(origin);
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
