// SPDX-License-Identifier: Apache-2.0
// The SAM's commands: reset, status, identity, certificate, radio frame size, low power.
#include "sdt/commhelper.h"
#include "sdt/sdt_procedure.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {
// Builds the value by shifts, so neither the host's byte order nor the alignment of p matters. The
// bytes 01 02 00 00 give 1 + 2 * 256 = 513. Four bytes must be readable at p.
uint32_t littleEndian32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
} // namespace

int CCommHelper::SDT_ResetSAM(void* handle, int reserved)
{
    return SDT_RunCommand(handle, {0x10, 0xFF}, reserved);
}

int CCommHelper::SDT_GetSAMStatus(void* handle, int reserved)
{
    return SDT_RunCommand(handle, {0x11, 0xFF}, reserved);
}

int CCommHelper::SDT_GetSAMID(void* handle, unsigned char* out, int reserved)
{
    // The number of bytes copied is not reported, so a caller that must cope with a short identity
    // clears out beforehand, as SDT_GetSAMIDToStr does.
    return SDT_RunCommand(handle, {0x12, 0xFF}, reserved, [&](const unsigned char* data, int len) {
        return SDT_CopyAll(data, len, out, ZZ_SAM_ID_SIZE);
    });
}

int CCommHelper::SDT_GetSAMCert(void* handle, unsigned char* out, unsigned int* outLen, int reserved)
{
    return SDT_RunCommand(handle, {0x12, 0xFE}, reserved, [&](const unsigned char* data, int len) {
        if (!SDT_CopyAll(data, len, out, ZZ_SAM_CERT_MAX_SIZE))
            return false;
        *outLen = unsigned(len);
        return true;
    });
}

int CCommHelper::SDT_SetMaxRFByte(void* handle, unsigned char value, int reserved)
{
    SdtCommand command{0x61, 0xFF};
    // Points at this function's own copy of the argument, which lives until the command has
    // returned.
    command.data = &value;
    command.dataLen = 1;
    return SDT_RunCommand(handle, command, reserved);
}

int CCommHelper::SDT_SetLowPower(void* handle, int reserved)
{
    return SDT_RunCommand(handle, {0x62, 0x01}, reserved);
}

int CCommHelper::SDT_GetSAMIDToStr(void* handle, char* text, int reserved)
{
    unsigned char id[ZZ_SAM_ID_SIZE] = {0}; // a short identity formats zeros where bytes are missing
    const int result = SDT_GetSAMID(handle, id, reserved);
    // id[1] and id[3] are left out. With id[0] = 5, id[2] = 1 and the words 123, 45 and 6 the text
    // is 050112300000000456. The first and last words are not padded, so the length varies. On
    // failure text is not written.
    if (result == ZZ_SW_SUCCESS)
        std::snprintf(text, ZZ_SAM_ID_TEXT_SIZE, "%02u%02u%u%010u%u", unsigned(id[0]), unsigned(id[2]),
                      unsigned(littleEndian32(id + 4)), unsigned(littleEndian32(id + 8)),
                      unsigned(littleEndian32(id + 12)));
    return result;
}
