// SPDX-License-Identifier: Apache-2.0
// The demonstration page, built into the program from tools/serve/demo.html.
#pragma once

#include <string>

namespace sdtcard {

std::string demoPage();

} // namespace sdtcard
