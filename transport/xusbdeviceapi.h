// SPDX-License-Identifier: Apache-2.0
// USB device access (the XUSBDevAPI_ exports are declared in zuzarizez.h) and the
// internal steps the CH34x configuration and the tests use.
#pragma once

#include "transport/usb_common.h"

XUSBDeviceHandle* xlibusbopen(libusb_context* ctx, libusb_device* dev, const _XUSBDevice* device, int openMode);

// Raw transfers on an open handle: no lock, no checks, no pause, no log.
int IMPL_ControlTransfer(XUSBDeviceHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                         unsigned char* data, uint16_t length, unsigned int timeout);
int IMPL_TransferWrite(XUSBDeviceHandle* h, unsigned char* data, int length, int* transferred, unsigned int timeout);
int IMPL_TransferRead(XUSBDeviceHandle* h, unsigned char* data, int length, int* transferred, unsigned int timeout);

// One GET_DESCRIPTOR(string) control transfer into data (length bytes), 1000 ms.
int mylibusb_get_string_descriptor(libusb_device_handle* devh, uint8_t index, uint16_t langid, unsigned char* data,
                                   int length);
// String `index` in the device's first language as NUL-terminated ASCII (at most
// length - 1 characters; a UTF-16 unit above 0xFF becomes '?'). Returns the number of
// characters, -2 for index 0 or a length below 1, -1 for a malformed descriptor, or the
// transfer's negative error.
int mylibusb_get_string_descriptor_ascii(libusb_device_handle* devh, uint8_t index, unsigned char* data, int length);

// CH34x bridge configuration steps (see XUSBDevAPI_ConfigCH34X).
constexpr int PARAM_CH34X_BAUDRATE_INDEX = 0;
int SetConfigUsb(XUSBDeviceHandle* h, int parameter, int baudRate);
int SetConfig(XUSBDeviceHandle* h, int baudRate, unsigned char dataBits, unsigned char stopBits, unsigned char parity,
              unsigned char flowControl);
int Uart_Control_Out(XUSBDeviceHandle* h, uint8_t request, uint16_t value, uint16_t index);
int Uart_Control_In(XUSBDeviceHandle* h, uint8_t request, uint16_t value, uint16_t index, unsigned char* buffer,
                    uint16_t length);
int Uart_Set_Handshake(XUSBDeviceHandle* h, int control);
int Uart_Tiocmset(XUSBDeviceHandle* h, unsigned int set, unsigned int clear);
