// SPDX-License-Identifier: Apache-2.0
// The service's own log: lines on standard error, which the user service's journal keeps.
// Never card data: the card's contents go to the client that asked and nowhere else.
#pragma once

#include <cstdio>
#include <string>

namespace sdtcard {

// Control characters and backslashes are written as \xHH.
void serveLog(const std::string& line);
// Where the lines go from now on, nullptr for nowhere; standard error until set.
void serveLogTo(std::FILE* file);

} // namespace sdtcard
