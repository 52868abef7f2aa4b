// Results in words: one sentence per code, so that the tool, the bindings and host programs
// never each invent their own wording for the same failure.
#include "zuzarizez.h"

#include <libusb.h>

#include <cerrno>

namespace {

// One code with its sentence. SDT_ResultText picks the family's table and scans it; a code without
// a row may still get a general sentence for its family, and what is left without words becomes
// kUnknown. The caller gets a pointer to constant text and frees nothing.
struct Words {
    int code;
    const char* text;
};

// Also the answer for a family the switch does not know, so the caller never gets null.
constexpr const char* kUnknown = "unknown result code";
// Shared by the tables and by the USB branch, which has no table of its own.
constexpr const char* kInternal = "the library failed inside the call (out of memory?) and abandoned it";

// N is deduced from the table, so rows can be added with no count to keep in step. The first match
// wins: a second row with the same code would never be seen. Null leaves the choice of a general
// sentence to the caller.
template <size_t N> const char* lookup(const Words (&table)[N], int code)
{
    for (const Words& w : table)
        if (w.code == code)
            return w.text;
    return nullptr;
}

// A status from 0 to 255 without a row here gets the general failure sentence at the end of
// SDT_ResultText.
const Words kSdt[] = {
    {ZZ_SW_SUCCESS, "success"},
    {ZZ_SW_CARD_FOUND, "a card is in the field"},
    {ZZ_ERR_CHECKSUM, "the reader's reply was corrupted (checksum)"},
    {ZZ_EXCHANGE_NO_REPLY, "the reader did not answer (silent, too slow, unplugged or hung up)"},
    {ZZ_EXCHANGE_NOT_SENT, "the command could not be sent to the reader"},
    {ZZ_EXCHANGE_BAD_REPLY, "the reader's reply was malformed"},
    {ZZ_ERR_HANDLE, "not an open reader handle"},
    {ZZ_ERR_ITEM, "wrong item for this check; nothing was sent"},
    {ZZ_ERR_REPLY_LAYOUT, "the reader's reply does not fit the expected layout"},
    {ZZ_ERR_INTERNAL, kInternal},
};

const Words kMcard[] = {
    {ZZ_MF_OK, "success"},
    {ZZ_ERR_HANDLE, "not an open reader handle"},
    {ZZ_MF_ERR_ARG, "an argument is missing or out of range; nothing was sent"},
    {ZZ_MF_ERR_BUFFER, "the block data do not fit the buffer"},
    {ZZ_MF_ERR_PARTIAL, "the card module's reply was cut short, too slow or malformed"},
    {ZZ_MF_ERR_NO_REPLY, "the card module did not answer (silent, unplugged or hung up)"},
    {ZZ_MF_ERR_SEND, "the command could not be sent to the card module"},
    {ZZ_MF_ERR_BCC, "the card module's reply was corrupted (check byte)"},
    {ZZ_MF_ERR_NO_DATA, "the card module reported failure or sent too few data"},
    {ZZ_MF_ERR_KEY, "the key is not 12 hexadecimal digits"},
    {ZZ_MF_ERR_USB, "USB readers have no card module"},
    {ZZ_ERR_INTERNAL, kInternal},
};

const Words kPhoto[] = {
    {ZZ_PHOTO_OK, "success"},
    {ZZ_PHOTO_ERR_PARAM, "missing photo data or image buffer too small"},
    {ZZ_PHOTO_ERR_MODULE, "the photo decoder module libwlt.so is not installed next to the library"},
    {ZZ_ERR_INTERNAL, kInternal},
};

const Words kText[] = {
    {ZZ_TEXT_OK, "success"},
    {ZZ_TEXT_ERR_PARAM, "missing text block, too short, or no output"},
    {ZZ_ERR_INTERNAL, kInternal},
};

// Keyed by errno values as they are, which are positive: a negated errno finds no row.
const Words kOpen[] = {
    {0, "success"},
    {ENOENT, "no such port or device"},
    {EACCES, "permission denied (serial port: join the dialout group; USB reader: install the package's udev rules 69-zuzarizez.rules)"},
    {EPERM, "permission denied (serial port: join the dialout group; USB reader: install the package's udev rules 69-zuzarizez.rules)"},
    {ENOTTY, "not a serial port (the path is not a terminal)"},
    {EISDIR, "not a serial port (the path is a directory)"},
    {EBUSY, "the port is in use by another handle or program"},
    {ENODEV, "no such reader (unplugged?)"},
    {ENXIO, "no such reader (unplugged?)"},
    {EINVAL, "invalid port, baud rate or device record"},
    {ENOMEM, "out of memory"},
};

} // namespace

const char* SDT_ResultText(int family, int code)
{
    const char* text = nullptr;
    switch (family) {
    case ZZ_FAMILY_SDT:
        text = lookup(kSdt, code);
        break;
    case ZZ_FAMILY_MCARD:
        text = lookup(kMcard, code);
        // Tried only after the table missed, so a listed code in this range keeps its own
        // sentence. An unlisted -255 gets this one, an unlisted -256 stays unknown.
        if (text == nullptr && code <= -1 && code >= -255)
            text = "the card module reported a failure code";
        break;
    case ZZ_FAMILY_PHOTO:
        text = lookup(kPhoto, code);
        // Codes outside the table are put down to the decoder, so this family never ends in
        // kUnknown.
        if (text == nullptr)
            text = "the photo decoder module failed";
        break;
    case ZZ_FAMILY_TEXT:
        text = lookup(kText, code);
        break;
    case ZZ_FAMILY_USB:
        // -1 must be caught before libusb is asked: it is also libusb's input/output error and
        // would be worded as that.
        text = code == -1                ? "not an open USB device handle"
               : code == ZZ_ERR_INTERNAL ? kInternal
                                         : libusb_strerror(code);
        break;
    case ZZ_FAMILY_OPEN:
        text = lookup(kOpen, code);
        break;
    default:
        break;
    }
    // The table must have missed first, or the success status, itself a byte, would read as a
    // failure.
    if (text == nullptr && family == ZZ_FAMILY_SDT && code >= 0 && code <= 0xFF)
        text = "the reader reported a failure status (no card in the field, or the command failed)";
    return text != nullptr ? text : kUnknown;
}
