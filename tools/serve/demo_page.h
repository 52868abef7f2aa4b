// SPDX-License-Identifier: Apache-2.0
// The demonstration page and the pages' JavaScript client, built into the program from
// tools/serve/demo.html and tools/serve/zuzarizez.js.
#pragma once

#include <string>

namespace sdtcard {

std::string demoPage();
// The ES module served at /zuzarizez.js.
std::string clientScript();

} // namespace sdtcard
