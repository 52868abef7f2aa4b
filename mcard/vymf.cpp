// SPDX-License-Identifier: Apache-2.0
// C exports of the IC-card module family.
#include "mcard/mcard_guard.h"
#include "mcard/mcardhelper.h"
#include "zuzarizez.h"

namespace {
// The block and serial-number exports take their byte arguments as their low 8 bits.
unsigned char low8(int v)
{
    // Narrowing comes before the range checks, so 257 is judged as 1, while -1 becomes 255 and is
    // refused as a flag or count.
    return static_cast<unsigned char>(v);
}
} // namespace

extern "C" {

ZZ_API int VYMF_SetDevNum(void* handle, const unsigned char* number)
{
    // The guard looks at the handle first, so a USB reader gets ZZ_MF_ERR_USB even when number is
    // null. The exports below follow the same order.
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::SetDevNum(h, number); });
}

ZZ_API int VYMF_GetDevNum(void* handle, unsigned char* first, unsigned char* number)
{
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::GetDevNum(h, first, number); });
}

ZZ_API int VYMF_GetDevVersionNum(void* handle, unsigned char* version)
{
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::GetDevVersionNum(h, version); });
}

ZZ_API int VYMF_FindCard(void* handle, unsigned char request, uint16_t* cardType)
{
    // request is already a single byte here, unlike in VYMF_ReadICCardSnr, so nothing is narrowed.
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::FindCard(h, request, cardType); });
}

ZZ_API int VYMF_AntiCard(void* handle, unsigned char* first, uint32_t* serial)
{
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::AntiCard(h, first, serial); });
}

ZZ_API int VYMF_SelectCard(void* handle, uint32_t serial, uint32_t* answer)
{
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::SelectCard(h, serial, answer); });
}

ZZ_API int VYMF_Halt(void* handle)
{
    return VYMF_Guarded(handle, [](void* h) { return CMCardHelper::Halt(h); });
}

ZZ_API int VYMF_RDY_Read(void* handle, int flag1, int flag2, int count, int block, const char* key, uint32_t* serial,
                         unsigned char* blockData, uint32_t* length)
{
    return VYMF_Guarded(handle, [&](void* h) {
        // The four numbers are cut to bytes, but length passes through as a pointer because it
        // carries the capacity in and the size out.
        return CMCardHelper::RDY_Read(h, low8(flag1), low8(flag2), low8(count), low8(block), key, serial, blockData,
                                      length);
    });
}

ZZ_API int VYMF_RDY_Write(void* handle, int flag1, int flag2, int count, int block, const char* key,
                          const unsigned char* blockData, uint32_t dataLength, uint32_t* serial)
{
    return VYMF_Guarded(handle, [&](void* h) {
        // dataLength keeps its full width: 256 is refused as too long instead of wrapping to 0.
        return CMCardHelper::RDY_Write(h, low8(flag1), low8(flag2), low8(count), low8(block), key, blockData,
                                       dataLength, serial);
    });
}

ZZ_API int VYMF_ReadICCardSnr(void* handle, int request, int option, uint32_t* serial)
{
    return VYMF_Guarded(handle,
                        [&](void* h) { return CMCardHelper::ReadICCardSnr(h, low8(request), low8(option), serial); });
}

ZZ_API int VYMF_ReadIDCardSnr(void* handle, char* text)
{
    // text receives 16 characters without a terminator; a caller wanting a C string adds the zero.
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::ReadIDCardSnr(h, text); });
}

ZZ_API int VYMF_ReadIDCardDNCode(void* handle, char* text)
{
    // Takes no capacity, so the caller must provide for the longest reply, 508 characters.
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::ReadIDCardDNCode(h, text); });
}

ZZ_API int VYMF_ReadBankCardNum(void* handle, char* digits, int capacity)
{
    // Success is the positive digit count, not ZZ_MF_OK, so callers must not compare the result
    // with ZZ_MF_OK.
    return VYMF_Guarded(handle, [&](void* h) { return CMCardHelper::ReadBankCardNum(h, digits, capacity); });
}

} // extern "C"
