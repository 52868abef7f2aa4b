// SPDX-License-Identifier: Apache-2.0
// The library's USB readers: their ids, their enumeration without the line that
// SDT_EnumDevice prints for its C callers, and opening one by its serial number.
#pragma once

#include "zuzarizez.h"

constexpr uint16_t ZZ_READER_VID = 0x0400;
constexpr uint16_t ZZ_READER_PID = 0xC35A;

inline int ZZ_EnumReaders(_XUSBDevice* list, int capacity)
{
    return XUSBDevAPI_EnumDevice(ZZ_READER_VID, ZZ_READER_PID, list, capacity);
}

// Opens the USB reader with that serial number ("" or NULL: the first one attached) and fills
// `device` with the record it was opened by. NULL with an errno in `error`: ENODEV when there
// is no such reader, else why the open failed (EBUSY when nothing says why: another program
// holds its interface).
void* ZZ_OpenUsbReader(const char* serial, _XUSBDevice& device, int& error);
