// SPDX-License-Identifier: Apache-2.0
// The header's result codes as one table, which the tests of results by class and in words
// both go over.
#pragma once

#include "zuzarizez.h"

#include <libusb.h>

#include <cerrno>

namespace result_cases {

struct Case {
    int family, code;
    ZZ_ResultClass cls;
    const char* name; // the header's name of the code, for the completeness check
};

#define CODE(family, code, cls)                                                                                        \
    {                                                                                                                  \
        ZZ_FAMILY_##family, code, ZZ_CLASS_##cls, #code                                                                \
    }

// Every result code the header defines, by family, with the class a caller must see for it.
inline const Case kCases[] = {
    CODE(SDT, ZZ_SW_SUCCESS, SUCCESS),
    CODE(SDT, ZZ_SW_CARD_FOUND, SUCCESS),
    CODE(SDT, ZZ_ERR_CHECKSUM, BAD_REPLY),
    CODE(SDT, ZZ_EXCHANGE_NO_REPLY, NO_REPLY),
    CODE(SDT, ZZ_EXCHANGE_NOT_SENT, LINE_LOST),
    CODE(SDT, ZZ_EXCHANGE_BAD_REPLY, BAD_REPLY),
    CODE(SDT, ZZ_ERR_REPLY_LAYOUT, BAD_REPLY),
    CODE(SDT, ZZ_ERR_HANDLE, BAD_ARGUMENT),
    CODE(SDT, ZZ_ERR_ITEM, BAD_ARGUMENT),
    CODE(SDT, ZZ_ERR_TIMEOUT, NO_CARD),
    CODE(SDT, ZZ_ERR_CANCELLED, CANCELLED),
    CODE(SDT, ZZ_ERR_INTERNAL, INTERNAL),
    CODE(SDT, 0x80, NO_CARD), // the search's "no card"
    CODE(SDT, 0x81, NO_CARD), // the selection's "no card"
    CODE(SDT, 0x41, REFUSED), // any other status of the reader
    CODE(SDT, 0x00, REFUSED),
    CODE(SDT, 0xFF, REFUSED),
    CODE(SDT, 0x100, INTERNAL), // no status byte, no code of the library
    CODE(SDT, -5, INTERNAL),

    CODE(MCARD, ZZ_MF_OK, SUCCESS),
    CODE(MCARD, ZZ_ERR_HANDLE, BAD_ARGUMENT),
    CODE(MCARD, ZZ_MF_ERR_ARG, BAD_ARGUMENT),
    CODE(MCARD, ZZ_MF_ERR_BUFFER, BAD_ARGUMENT),
    CODE(MCARD, ZZ_MF_ERR_PARTIAL, NO_REPLY),
    CODE(MCARD, ZZ_MF_ERR_NO_REPLY, NO_REPLY),
    CODE(MCARD, ZZ_MF_ERR_SEND, LINE_LOST),
    CODE(MCARD, ZZ_MF_ERR_BCC, BAD_REPLY),
    CODE(MCARD, ZZ_MF_ERR_NO_DATA, REFUSED),
    CODE(MCARD, ZZ_MF_ERR_KEY, BAD_ARGUMENT),
    CODE(MCARD, ZZ_MF_ERR_USB, BAD_ARGUMENT),
    CODE(MCARD, ZZ_ERR_INTERNAL, INTERNAL),
    CODE(MCARD, -200, REFUSED), // the module's own failure code
    CODE(MCARD, -256, INTERNAL),
    CODE(MCARD, 1, INTERNAL),

    CODE(PHOTO, ZZ_PHOTO_OK, SUCCESS),
    CODE(PHOTO, ZZ_PHOTO_ERR_PARAM, BAD_ARGUMENT),
    CODE(PHOTO, ZZ_PHOTO_ERR_MODULE, INTERNAL),
    CODE(PHOTO, ZZ_ERR_INTERNAL, INTERNAL),
    CODE(PHOTO, 7, BAD_REPLY), // the decoder's own failure

    CODE(TEXT, ZZ_TEXT_OK, SUCCESS),
    CODE(TEXT, ZZ_TEXT_ERR_PARAM, BAD_ARGUMENT),
    CODE(TEXT, ZZ_TEXT_ERR_SPACE, BAD_ARGUMENT),
    CODE(TEXT, ZZ_ERR_INTERNAL, INTERNAL),
    CODE(TEXT, 0, INTERNAL),

    CODE(USB, 0, SUCCESS),
    CODE(USB, 64, SUCCESS), // a count
    CODE(USB, -1, BAD_ARGUMENT),
    CODE(USB, LIBUSB_ERROR_INVALID_PARAM, BAD_ARGUMENT),
    CODE(USB, LIBUSB_ERROR_ACCESS, NO_ACCESS),
    CODE(USB, LIBUSB_ERROR_BUSY, NO_ACCESS),
    CODE(USB, LIBUSB_ERROR_NOT_FOUND, NO_READER),
    CODE(USB, LIBUSB_ERROR_NO_DEVICE, LINE_LOST),
    CODE(USB, LIBUSB_ERROR_TIMEOUT, NO_REPLY),
    CODE(USB, LIBUSB_ERROR_INTERRUPTED, NO_REPLY),
    CODE(USB, LIBUSB_ERROR_OVERFLOW, BAD_REPLY),
    CODE(USB, LIBUSB_ERROR_PIPE, REFUSED),
    CODE(USB, LIBUSB_ERROR_NOT_SUPPORTED, REFUSED),
    CODE(USB, LIBUSB_ERROR_NO_MEM, INTERNAL),
    CODE(USB, LIBUSB_ERROR_OTHER, INTERNAL),
    CODE(USB, ZZ_ERR_INTERNAL, INTERNAL),

    CODE(OPEN, 0, SUCCESS),
    CODE(OPEN, ENOENT, NO_READER),
    CODE(OPEN, ENODEV, NO_READER),
    CODE(OPEN, ENXIO, NO_READER),
    CODE(OPEN, EACCES, NO_ACCESS),
    CODE(OPEN, EPERM, NO_ACCESS),
    CODE(OPEN, EBUSY, NO_ACCESS),
    CODE(OPEN, ENOTTY, BAD_ARGUMENT),
    CODE(OPEN, EISDIR, BAD_ARGUMENT),
    CODE(OPEN, EINVAL, BAD_ARGUMENT),
    CODE(OPEN, ENOMEM, INTERNAL),
    CODE(OPEN, EMFILE, INTERNAL),

    {0, 0, ZZ_CLASS_INTERNAL, "no family"},
    {42, ZZ_SW_SUCCESS, ZZ_CLASS_INTERNAL, "unknown family"},
};

#undef CODE

} // namespace result_cases
