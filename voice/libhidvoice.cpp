// SPDX-License-Identifier: Apache-2.0
// Voice prompts on the USB HID voice unit: one 64-byte request, one 64-byte answer.
#include "support/c_boundary.h"
#include "support/logprintf.h"
#include "transport/xhidapi.h"
#include "zuzarizez.h"

#include <cstring>

namespace {

// Has a USB HID voice unit play a numbered prompt and tells whether the unit took it. Both exports
// look the unit up afresh by vendor and product id, so no handle outlives a call; playVoice then
// opens it, exchanges one report each way and closes it.
const char* const TAG = "LIBHIDVOICE";
constexpr uint16_t kVoiceVid = 0x0416;
constexpr uint16_t kVoicePid = 0x5400;
constexpr int kReportSize = 64;
constexpr int kTimeoutMs = 2000;

bool findUnit(_XUSBDevice& unit)
{
    std::memset(&unit, 0, sizeof unit);
    return XHIDUSB_EnumDevice(kVoiceVid, kVoicePid, &unit, 1) == 1;
}

} // namespace

extern "C" {

static int unitPresent()
{
    _XUSBDevice unit;
    return findUnit(unit) ? 1 : 0;
}

ZZ_API int ISSupportHIDVoice()
{
    return ZZ_NoThrow(0, [&] { return unitPresent(); });
}

static int playVoice(int voice)
{
    _XUSBDevice unit;
    if (!findUnit(unit))
        return 0;
    void* dev = XHIDUSB_OpenDevice(&unit);
    if (dev == nullptr) {
        XLogPrintf(6, TAG, "[%d]: XHIDUSB_OpenDevice open failed!\r\n", __LINE__);
        return 0;
    }
    // Only the low byte of the number is sent: voice 5 gives AA 05 BB and 61 zero bytes.
    unsigned char request[kReportSize] = {0xAA, uint8_t(voice), 0xBB};
    int accepted = 0;
    if (XHIDUSB_Write(dev, request, kReportSize, kTimeoutMs) > 0) {
        unsigned char answer[kReportSize] = {0};
        // The read comes first in the chain, so the answer bytes count only once a report has
        // arrived.
        accepted = XHIDUSB_Read(dev, answer, kReportSize, kTimeoutMs) > 0 && answer[0] == 0xAA && answer[1] == 0x00 &&
                   answer[2] == 0xBB;
    }
    XHIDUSB_CloseDevice(dev);
    return accepted;
}

ZZ_API int VYIDVoice(int voice)
{
    return ZZ_NoThrow(0, [&] { return playVoice(voice); });
}

} // extern "C"
