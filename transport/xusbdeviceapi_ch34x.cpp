// SPDX-License-Identifier: Apache-2.0
// CH34x USB-serial bridge set-up over its vendor control requests. The values of the
// register writes belong to the chip; this code only sends them in the order it needs.
#include "transport/xusbdeviceapi.h"

namespace {

// Brings a CH34x USB-serial bridge into use with vendor control requests on an open handle.
// XUSBDevAPI_ConfigCH34X runs SetConfigUsb, which goes through a fixed sequence of writes and two
// reads and finishes in SetConfig. SetConfig packs the line format into the request value and the
// baud rate into the request index. Every request goes out through Uart_Control_Out or
// Uart_Control_In, and no state is kept between calls.
constexpr uint8_t VENDOR_WRITE_TYPE = 0x40;
constexpr uint8_t VENDOR_READ_TYPE = 0xC0;
constexpr uint8_t VENDOR_VERSION = 0x5F;
constexpr uint8_t VENDOR_READ = 0x95;
constexpr uint8_t VENDOR_WRITE = 0x9A;
constexpr uint8_t VENDOR_SERIAL_INIT = 0xA1;
constexpr uint8_t VENDOR_MODEM_OUT = 0xA4;
constexpr unsigned DEFAULT_TIMEOUT = 500;
constexpr unsigned UART_BIT_DTR = 0x20;
constexpr unsigned UART_BIT_RTS = 0x40;
constexpr unsigned TIOCM_DTR = 0x002;
constexpr unsigned TIOCM_RTS = 0x004;

struct BaudSetting {
    int rate;
    uint8_t prescaler; // low 3 bits of the request index
    uint8_t divisor;   // high byte of the request index
};

// clang-format off
constexpr BaudSetting kBaudTable[] = {
    {50, 0, 0x16},      {75, 0, 0x64},      {110, 0, 0x96},     {135, 0, 0xA9},     {150, 0, 0xB2},
    {300, 0, 0xD9},     {600, 1, 0x64},     {1200, 1, 0xB2},    {1800, 1, 0xCC},    {2400, 1, 0xD9},
    {4800, 2, 0x64},    {9600, 2, 0xB2},    {19200, 2, 0xD9},   {38400, 3, 0x64},   {57600, 3, 0x98},
    {115200, 3, 0xCC},  {230400, 3, 0xE6},  {460800, 3, 0xF3},  {500000, 3, 0xF4},  {921600, 7, 0xF3},
    {1000000, 3, 0xFA}, {2000000, 3, 0xFD}, {3000000, 3, 0xFE},
};
// clang-format on
constexpr BaudSetting kFallbackBaud = {9600, 2, 0xB2};

// Matches the rate exactly, with no rounding to a near one: 14400 is not in the table and gets the
// 9600 entry.
const BaudSetting& baudSetting(int rate)
{
    for (const BaudSetting& b : kBaudTable)
        if (b.rate == rate)
            return b;
    return kFallbackBaud;
}

// Builds the high byte of the value SetConfig sends. 8 data bits, one stop bit and no parity give
// 0xC0 | 0x03 = 0xC3; 7 data bits, two stop bits and even parity give 0xC0 | 0x18 | 0x04 | 0x02 =
// 0xDE. Arguments out of range fall back to no parity, one stop bit and 8 data bits.
uint8_t lineControl(unsigned char dataBits, unsigned char stopBits, unsigned char parity)
{
    static const uint8_t kParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38}; // none, odd, even, mark, space
    uint8_t lcr = 0xC0;
    lcr |= parity < sizeof kParityBits ? kParityBits[parity] : 0x00;
    if (stopBits == 2)
        lcr |= 0x04;
    lcr |= (dataBits >= 5 && dataBits <= 8) ? uint8_t(dataBits - 5) : 0x03;
    return lcr;
}

} // namespace

int Uart_Control_Out(XUSBDeviceHandle* h, uint8_t request, uint16_t value, uint16_t index)
{
    return IMPL_ControlTransfer(h, VENDOR_WRITE_TYPE, request, value, index, nullptr, 0, DEFAULT_TIMEOUT);
}

int Uart_Control_In(XUSBDeviceHandle* h, uint8_t request, uint16_t value, uint16_t index, unsigned char* buffer,
                    uint16_t length)
{
    return IMPL_ControlTransfer(h, VENDOR_READ_TYPE, request, value, index, buffer, length, DEFAULT_TIMEOUT);
}

int Uart_Set_Handshake(XUSBDeviceHandle* h, int control)
{
    // The lines are active low in the request, so the mask is inverted: DTR and RTS together,
    // 0x60, go out as 0xFF9F.
    return Uart_Control_Out(h, VENDOR_MODEM_OUT, uint16_t(~control), 0);
}

int Uart_Tiocmset(XUSBDeviceHandle* h, unsigned int set, unsigned int clear)
{
    // Starts from zero, not from the last state sent, so a line named in neither mask goes out
    // inactive. A line in both masks ends up cleared.
    unsigned control = 0;
    if (set & TIOCM_RTS)
        control |= UART_BIT_RTS;
    if (set & TIOCM_DTR)
        control |= UART_BIT_DTR;
    if (clear & TIOCM_RTS)
        control &= ~UART_BIT_RTS;
    if (clear & TIOCM_DTR)
        control &= ~UART_BIT_DTR;
    return Uart_Set_Handshake(h, int(control));
}

int SetConfig(XUSBDeviceHandle* h, int baudRate, unsigned char dataBits, unsigned char stopBits, unsigned char parity,
              unsigned char flowControl)
{
    const BaudSetting& b = baudSetting(baudRate);
    const uint16_t value = uint16_t((lineControl(dataBits, stopBits, parity) << 8) | 0x9C);
    // 0x88 leaves the low 3 bits free for the prescaler: 115200 gives 0xCC00 | 0x88 | 3 = 0xCC8B.
    const uint16_t index = uint16_t((b.divisor << 8) | 0x88 | b.prescaler);
    Uart_Control_Out(h, VENDOR_SERIAL_INIT, value, index);
    if (flowControl == 1)
        Uart_Tiocmset(h, TIOCM_DTR | TIOCM_RTS, 0);
    return 1;
}

int SetConfigUsb(XUSBDeviceHandle* h, int parameter, int baudRate)
{
    if (parameter != PARAM_CH34X_BAUDRATE_INDEX)
        return 0;
    unsigned char reply[2] = {0, 0};
    Uart_Control_Out(h, VENDOR_SERIAL_INIT, 0x0000, 0x0000);
    // A negative result is a failed transfer and ends the set-up before the register writes below.
    // The reply bytes themselves are not looked at.
    if (Uart_Control_In(h, VENDOR_VERSION, 0x0000, 0x0000, reply, sizeof reply) < 0)
        return 0;
    Uart_Control_Out(h, VENDOR_WRITE, 0x1312, 0xD982);
    Uart_Control_Out(h, VENDOR_WRITE, 0x0F2C, 0x0004);
    if (Uart_Control_In(h, VENDOR_READ, 0x2518, 0x0000, reply, sizeof reply) < 0)
        return 0;
    Uart_Control_Out(h, VENDOR_WRITE, 0x2727, 0x0000);
    Uart_Control_Out(h, VENDOR_MODEM_OUT, 0x00FF, 0x0000);
    SetConfig(h, baudRate, 8, 1, 0, 0);
    return 1;
}

extern "C" ZZ_API void XUSBDevAPI_ConfigCH34X(void* handle, int baudRate)
{
    usbWithHandle(handle, 0,
                  [&](XUSBDeviceHandle* h) { return SetConfigUsb(h, PARAM_CH34X_BAUDRATE_INDEX, baudRate); });
}
