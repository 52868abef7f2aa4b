// A card read as one JSON object with English field names.
#pragma once

#include "card_record.h"

#include <nlohmann/json.hpp>

namespace sdtcard {

// cardType, the fields (codes as {code, name}, dates as {card, iso}), the photo as base64
// BMP when decoded (else null, with photoError in words when it failed), blocks' lengths.
nlohmann::ordered_json toJson(const CardRecord& record);

} // namespace sdtcard
