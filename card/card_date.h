// SPDX-License-Identifier: Apache-2.0
// A card's date field against the calendar.
#pragma once

struct CardDate {
    int state;            // ZZ_DATE_VALID, ZZ_DATE_LONG_TERM or ZZ_DATE_INVALID
    int year, month, day; // 0 unless valid
};

// `value` is the trimmed field: YYYYMMDD naming a real day, or the long-term mark where
// `mayBeLongTerm` (the end of validity), else invalid.
CardDate checkDate(const char* value, bool mayBeLongTerm);
