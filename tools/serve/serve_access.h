// SPDX-License-Identifier: Apache-2.0
// Who the local service answers. A browser on this machine reaches 127.0.0.1 for any page
// it shows, so the service answers a page only when its origin is on the allow-list, and
// only requests addressed to the loopback names, so that a site re-pointing its own DNS
// name at 127.0.0.1 gets nothing.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace sdtcard {

struct AccessRequest {
    std::string host;         // the Host header
    std::string origin;       // the Origin header as sent
    bool originSent = false;  // an Origin header was there, even an empty one
    std::string secFetchSite; // the Sec-Fetch-Site header, "" when absent
};

struct AccessVerdict {
    bool allowed = false;
    std::string reason;     // why not, in words
    std::string corsOrigin; // the origin to name in the CORS headers, "" for none
};

class AccessPolicy {
public:
    AccessPolicy(std::set<std::string> allowedOrigins, bool requireOrigin)
        : allowed_(std::move(allowedOrigins)), requireOrigin_(requireOrigin)
    {
    }
    // The port the service listens on, once bound: only Host headers naming it pass. With
    // its own pages served, the service's own origin counts as allowed.
    void listening(int port, bool ownPages);

    AccessVerdict check(const AccessRequest& request) const;
    bool originAllowed(const std::string& origin) const;

private:
    std::set<std::string> allowed_;
    std::set<std::string> hosts_;
    std::set<std::string> own_;
    bool requireOrigin_;
};

// An origin as browsers send it: scheme://host[:port], no path, not even "/". "" when it
// is one, else what is wrong with it.
std::string originProblem(const std::string& origin);
// True for a plain-http origin on another host than this one: whoever stands between that
// page's server and the browser can change the page, and the page reads cards.
bool plainHttpElsewhere(const std::string& origin);
// The words for an origin that plainHttpElsewhere() but was not allowed as such.
std::string plainHttpProblem(const std::string& origin);

} // namespace sdtcard
