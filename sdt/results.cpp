// SPDX-License-Identifier: Apache-2.0
// Results in words and by class: one table per family, so that the tool, the bindings and host
// programs never each invent their own wording, or their own list of failures, for a code.
#include "zuzarizez.h"

#include <libusb.h>

#include <cerrno>
#include <cstring>

namespace {

struct Meaning {
    int code;
    ZZ_ResultClass cls;
    const char* text;
};

constexpr Meaning kUnknown{0, ZZ_CLASS_INTERNAL, "unknown result code"};
constexpr const char* kInternal = "the library failed inside the call (out of memory?) and abandoned it";
constexpr const char* kNoAccess =
    "permission denied (serial port: join the dialout group; USB reader: install the package's udev rules "
    "69-zuzarizez.rules)";

template <size_t N>
const Meaning* lookup(const Meaning (&table)[N], int code)
{
    for (const Meaning& m : table)
        if (m.code == code)
            return &m;
    return nullptr;
}

const Meaning kSdt[] = {
    {ZZ_SW_SUCCESS, ZZ_CLASS_SUCCESS, "success"},
    {ZZ_SW_CARD_FOUND, ZZ_CLASS_SUCCESS, "a card is in the field"},
    {0x80, ZZ_CLASS_NO_CARD, "no card in the field"},
    {0x81, ZZ_CLASS_NO_CARD, "no card in the field to select (it left?)"},
    {ZZ_ERR_CHECKSUM, ZZ_CLASS_BAD_REPLY, "the reader's reply was corrupted (checksum)"},
    {ZZ_EXCHANGE_NO_REPLY, ZZ_CLASS_NO_REPLY, "the reader did not answer (silent, too slow, unplugged or hung up)"},
    {ZZ_EXCHANGE_NOT_SENT, ZZ_CLASS_LINE_LOST, "the command could not be sent to the reader"},
    {ZZ_EXCHANGE_BAD_REPLY, ZZ_CLASS_BAD_REPLY, "the reader's reply was malformed"},
    {ZZ_ERR_HANDLE, ZZ_CLASS_BAD_ARGUMENT, "not an open reader handle"},
    {ZZ_ERR_ITEM, ZZ_CLASS_BAD_ARGUMENT, "wrong item for this check; nothing was sent"},
    {ZZ_ERR_REPLY_LAYOUT, ZZ_CLASS_BAD_REPLY, "the reader's reply does not fit the expected layout"},
    {ZZ_ERR_TIMEOUT, ZZ_CLASS_NO_CARD, "the time ran out with no card (or nothing new) in the field"},
    {ZZ_ERR_CANCELLED, ZZ_CLASS_CANCELLED, "the wait was cancelled"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal},
};
constexpr Meaning kSdtStatus{0, ZZ_CLASS_REFUSED, "the reader reported a failure status (the command failed)"};

const Meaning kMcard[] = {
    {ZZ_MF_OK, ZZ_CLASS_SUCCESS, "success"},
    {ZZ_ERR_HANDLE, ZZ_CLASS_BAD_ARGUMENT, "not an open reader handle"},
    {ZZ_MF_ERR_ARG, ZZ_CLASS_BAD_ARGUMENT, "an argument is missing or out of range; nothing was sent"},
    {ZZ_MF_ERR_BUFFER, ZZ_CLASS_BAD_ARGUMENT, "the block data do not fit the buffer"},
    {ZZ_MF_ERR_PARTIAL, ZZ_CLASS_NO_REPLY, "the card module's reply was cut short, too slow or malformed"},
    {ZZ_MF_ERR_NO_REPLY, ZZ_CLASS_NO_REPLY, "the card module did not answer (silent, unplugged or hung up)"},
    {ZZ_MF_ERR_SEND, ZZ_CLASS_LINE_LOST, "the command could not be sent to the card module"},
    {ZZ_MF_ERR_BCC, ZZ_CLASS_BAD_REPLY, "the card module's reply was corrupted (check byte)"},
    {ZZ_MF_ERR_NO_DATA, ZZ_CLASS_REFUSED, "the card module reported failure or sent too few data"},
    {ZZ_MF_ERR_KEY, ZZ_CLASS_BAD_ARGUMENT, "the key is not 12 hexadecimal digits"},
    {ZZ_MF_ERR_USB, ZZ_CLASS_BAD_ARGUMENT, "USB readers have no card module"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal},
};
constexpr Meaning kMcardStatus{0, ZZ_CLASS_REFUSED, "the card module reported a failure code"};

const Meaning kPhoto[] = {
    {ZZ_PHOTO_OK, ZZ_CLASS_SUCCESS, "success"},
    {ZZ_PHOTO_ERR_PARAM, ZZ_CLASS_BAD_ARGUMENT, "missing photo data or image buffer too small"},
    {ZZ_PHOTO_ERR_MODULE, ZZ_CLASS_INTERNAL, "the photo decoder module libwlt.so is not installed next to the library"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal},
};
constexpr Meaning kPhotoDecoder{0, ZZ_CLASS_BAD_REPLY, "the photo decoder module failed"};

const Meaning kText[] = {
    {ZZ_TEXT_OK, ZZ_CLASS_SUCCESS, "success"},
    {ZZ_TEXT_ERR_PARAM, ZZ_CLASS_BAD_ARGUMENT, "missing text block, too short, or no output"},
    {ZZ_TEXT_ERR_SPACE, ZZ_CLASS_BAD_ARGUMENT, "the output buffer is too small (the length says how large)"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal},
};

// Words for the libusb codes come from libusb itself; this table gives their class.
const Meaning kUsb[] = {
    {-1, ZZ_CLASS_BAD_ARGUMENT, "not an open USB device handle"},
    {LIBUSB_ERROR_INVALID_PARAM, ZZ_CLASS_BAD_ARGUMENT, nullptr},
    {LIBUSB_ERROR_ACCESS, ZZ_CLASS_NO_ACCESS, nullptr},
    {LIBUSB_ERROR_BUSY, ZZ_CLASS_NO_ACCESS, nullptr},
    {LIBUSB_ERROR_NOT_FOUND, ZZ_CLASS_NO_READER, nullptr},
    {LIBUSB_ERROR_NO_DEVICE, ZZ_CLASS_LINE_LOST, nullptr},
    {LIBUSB_ERROR_TIMEOUT, ZZ_CLASS_NO_REPLY, nullptr},
    {LIBUSB_ERROR_INTERRUPTED, ZZ_CLASS_NO_REPLY, nullptr},
    {LIBUSB_ERROR_OVERFLOW, ZZ_CLASS_BAD_REPLY, nullptr},
    {LIBUSB_ERROR_PIPE, ZZ_CLASS_REFUSED, nullptr},
    {LIBUSB_ERROR_NOT_SUPPORTED, ZZ_CLASS_REFUSED, nullptr},
    {LIBUSB_ERROR_NO_MEM, ZZ_CLASS_INTERNAL, nullptr},
    {LIBUSB_ERROR_OTHER, ZZ_CLASS_INTERNAL, nullptr},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal},
};

const Meaning kOpen[] = {
    {0, ZZ_CLASS_SUCCESS, "success"},
    {ENOENT, ZZ_CLASS_NO_READER, "no such port or device"},
    {EACCES, ZZ_CLASS_NO_ACCESS, kNoAccess},
    {EPERM, ZZ_CLASS_NO_ACCESS, kNoAccess},
    {ENOTTY, ZZ_CLASS_BAD_ARGUMENT, "not a serial port (the path is not a terminal)"},
    {EISDIR, ZZ_CLASS_BAD_ARGUMENT, "not a serial port (the path is a directory)"},
    {EBUSY, ZZ_CLASS_NO_ACCESS, "the port is in use by another handle or program"},
    {ENODEV, ZZ_CLASS_NO_READER, "no such reader (unplugged?)"},
    {ENXIO, ZZ_CLASS_NO_READER, "no such reader (unplugged?)"},
    {EINVAL, ZZ_CLASS_BAD_ARGUMENT, "invalid port, baud rate or device record"},
    {ENOMEM, ZZ_CLASS_INTERNAL, "out of memory"},
};

// The class and the words of a code; the words may be null for libusb's own codes.
Meaning meaning(int family, int code)
{
    const Meaning* m = nullptr;
    switch (family) {
    case ZZ_FAMILY_SDT:
        m = lookup(kSdt, code);
        return m != nullptr ? *m : code >= 0 && code <= 0xFF ? kSdtStatus : kUnknown;
    case ZZ_FAMILY_MCARD:
        m = lookup(kMcard, code);
        return m != nullptr ? *m : code <= -1 && code >= -255 ? kMcardStatus : kUnknown;
    case ZZ_FAMILY_PHOTO:
        m = lookup(kPhoto, code);
        return m != nullptr ? *m : kPhotoDecoder;
    case ZZ_FAMILY_TEXT:
        m = lookup(kText, code);
        break;
    case ZZ_FAMILY_USB:
        if (code >= 0)
            return {code, ZZ_CLASS_SUCCESS, nullptr};
        m = lookup(kUsb, code);
        break;
    case ZZ_FAMILY_OPEN:
        m = lookup(kOpen, code);
        // Any other errno still says why, in the system's words. Unlike strerror, these are
        // constant strings: safe on any thread and valid for the process's life.
        if (m == nullptr && code > 0 && strerrordesc_np(code) != nullptr)
            return {code, ZZ_CLASS_INTERNAL, strerrordesc_np(code)};
        break;
    default:
        break;
    }
    return m != nullptr ? *m : kUnknown;
}

} // namespace

const char* SDT_ResultText(int family, int code)
{
    const Meaning m = meaning(family, code);
    if (m.text != nullptr)
        return m.text;
    return libusb_strerror(code); // a USB code: libusb names its own, also the ones it does not know
}

int SDT_ResultClass(int family, int code)
{
    return meaning(family, code).cls;
}
