// The card read every benchmark times, as an application does it.
#pragma once

#include "zuzarizez.h"

namespace zzbench {

// Search, selection, base message: the number of steps that failed.
inline int readCard(void* handle)
{
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    unsigned int textLen = 0, photoLen = 0;
    return (SDT_StartFindIDCard(handle, nullptr) != ZZ_SW_CARD_FOUND) +
           (SDT_SelectIDCard(handle, nullptr) != ZZ_SW_SUCCESS) +
           (SDT_ReadBaseMsg(handle, text, &textLen, photo, &photoLen) != ZZ_SW_SUCCESS);
}

} // namespace zzbench
