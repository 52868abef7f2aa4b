// SPDX-License-Identifier: Apache-2.0
// HID device access: the twin of the USB device access for devices with a HID
// interface, claimed directly (the system HID driver is detached). Internal to the
// library; the voice prompts are its caller. Handles are XUSBDeviceHandle and pass the
// checks of both families.
#pragma once

#include "transport/usb_common.h"

// Number of records filled (vid 0 any device, pid 0 any product of vid), at most max.
int XHIDUSB_EnumDevice(uint16_t vid, uint16_t pid, _XUSBDevice* list, int max);
// Opens the HID interface of the device the record describes; null on any failure.
void* XHIDUSB_OpenDevice(_XUSBDevice* device);
// 0; -1 for a rejected handle.
int XHIDUSB_CloseDevice(void* handle);
// Bytes moved (0 or more), or the negative libusb error when nothing moved; -1 for a
// rejected handle.
int XHIDUSB_Write(void* handle, unsigned char* data, int length, int timeout);
int XHIDUSB_Read(void* handle, unsigned char* data, int length, int timeout);
// As XUSBDevAPI_GetSerial.
int XHIDUSB_GetSerial(void* handle, char* buf, int size);

XUSBDeviceHandle* xhidusbopen(libusb_context* ctx, libusb_device* dev, const _XUSBDevice* device, int openMode);
int IMPL_HIDTransferWrite(XUSBDeviceHandle* h, unsigned char* data, int length, int timeout);
int IMPL_HIDTransferRead(XUSBDeviceHandle* h, unsigned char* data, int length, int timeout);
