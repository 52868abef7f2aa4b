// SPDX-License-Identifier: Apache-2.0
#include "serve_access.h"

#include "messages.h"

namespace sdtcard {

// Decides from a request's Host, Origin and Sec-Fetch-Site headers whether it is answered, and
// checks the form of origins for the allow-list. listening() has to run first, since it fills the
// host names that check() compares with; calling it again replaces them. check() tests the host,
// then a sent Origin, then Sec-Fetch-Site, and only a request with none of these last two depends
// on requireOrigin_.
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
        v.reason =
            format(tr("the request is addressed to '%s', not to this service on the loopback address"), r.host.c_str());
        return v;
    }
    if (r.originSent) {
        if (!originAllowed(r.origin)) { // an empty one too: a page of no origin
            v.reason = format(tr("origin %s is not on the allow-list (--allow-origin, serve.conf)"), r.origin.c_str());
            return v;
        }
        v.allowed = true;
        v.corsOrigin = r.origin;
        return v;
    }
    // A browser that sends no Origin still says where the request came from: only the
    // service's own pages are answered then.
    if (!r.secFetchSite.empty()) {
        // own_ is filled only when the service has pages of its own; without them even
        // "same-origin" is refused.
        v.allowed = r.secFetchSite == "same-origin" && !own_.empty();
        if (!v.allowed)
            v.reason = format(tr("a browser request from a page whose origin is not known (Sec-Fetch-Site: %s) is "
                                 "not answered"),
                              r.secFetchSite.c_str());
        return v;
    }
    v.allowed = !requireOrigin_;
    if (!v.allowed)
        v.reason = tr("the request names no origin, and the service runs with --require-origin");
    return v;
}

std::string originProblem(const std::string& origin)
{
    const size_t scheme = origin.find("://");
    if (scheme == std::string::npos || scheme == 0 || origin.size() == scheme + 3)
        return format(tr("'%s' is not an origin (scheme://host[:port], for example https://desk.example.org)"),
                      origin.c_str());
    if (origin.find('/', scheme + 3) != std::string::npos)
        return format(tr("'%s' has a path: an origin is scheme://host[:port] only, without a trailing /"),
                      origin.c_str());
    return "";
}

bool plainHttpElsewhere(const std::string& origin)
{
    const std::string http = "http://";
    if (origin.compare(0, http.size(), http) != 0)
        return false;
    const std::string authority = origin.substr(http.size());
    // An IPv6 host contains colons, so it is cut after its bracket: "[::1]:8080" gives "[::1]",
    // while "localhost:8080" is cut at the colon. A bracket never closed gives an empty host,
    // which counts as elsewhere.
    const std::string host =
        authority[0] == '[' ? authority.substr(0, authority.find(']') + 1) : authority.substr(0, authority.find(':'));
    return host != "127.0.0.1" && host != "[::1]" && host != "localhost";
}

std::string plainHttpProblem(const std::string& origin)
{
    return format(tr("'%s' is plain http on another host: a page that reads cards must come over https "
                     "(--unsafe-allow-http-origins allows it anyway)"),
                  origin.c_str());
}

} // namespace sdtcard
