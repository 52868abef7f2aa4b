// SPDX-License-Identifier: Apache-2.0
#include "card/card_date.h"

#include "zuzarizez.h"

#include <cstring>

namespace {

// What a card holds for a validity without end.
constexpr const char* LONG_TERM = "长期";

// Gregorian rule: 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000
// has one.
bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysIn(int year, int month)
{
    static const int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `month` indexes DAYS unchecked and must be 1 to 12; checkDate's condition rejects other
    // months before it gets to this call.
    return month == 2 && leap(year) ? 29 : DAYS[month - 1];
}

} // namespace

CardDate checkDate(const char* value, bool mayBeLongTerm)
{
    const CardDate invalid{ZZ_DATE_INVALID, 0, 0, 0};
    if (mayBeLongTerm && std::strcmp(value, LONG_TERM) == 0)
        return {ZZ_DATE_LONG_TERM, 0, 0, 0};
    int digits[8];
    for (int i = 0; i < 8; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return invalid; // also ends at the terminator of a shorter value
        digits[i] = value[i] - '0';
    }
    // A ninth character makes the value invalid, even when the first eight name a real day.
    if (value[8] != '\0')
        return invalid;
    const int year = digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3];
    const int month = digits[4] * 10 + digits[5];
    const int day = digits[6] * 10 + digits[7];
    // "20230229" gives 2023, 2 and 29; daysIn returns 28, so it is invalid, whereas "20240229"
    // passes.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return invalid;
    return {ZZ_DATE_VALID, year, month, day};
}
