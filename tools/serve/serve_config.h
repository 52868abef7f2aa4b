// SPDX-License-Identifier: Apache-2.0
// The service's configuration files: what they allow besides the command line.
#pragma once

#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace sdtcard {

struct ServeConfig {
    std::set<std::string> origins;
    std::set<uid_t> users; // further users whose processes may connect
};

// The entries of the configuration files that exist, in order: lines "allow-origin =
// ORIGIN" and "allow-user = USER" (a name or a uid), '#' starting a comment. A line that is
// not such an entry is an error, so that a typing slip does not leave one out unnoticed;
// so is a plain-http origin on another host unless `plainHttpAllowed`, and a file that is
// there but cannot be read or is no regular file. A file that is not there is none.
bool readServeConfig(const std::vector<std::string>& files, bool plainHttpAllowed, ServeConfig& config,
                     std::string& error);

// The configuration files: /etc/zuzarizez/serve.conf and
// $XDG_CONFIG_HOME/zuzarizez/serve.conf (~/.config when XDG_CONFIG_HOME is not set).
std::vector<std::string> serveConfigFiles();

} // namespace sdtcard
