// SPDX-License-Identifier: Apache-2.0
// The separately supplied photo decoder (libwlt.so), loaded on first use and kept.
#pragma once

// WltToBmp(photo, work): writes a complete 102 x 126 24-bit BMP image into work.
using WltToBmpFn = int (*)(char* wltData, char* bmpData);
// unpack(photo, image, vendorCode): writes the bare 24-bit image (R, G, B per pixel).
using UnpackFn = int (*)(char* wltData, char* imageData, int vendorCode);

// Process-wide, null until the first successful load, then kept for the process's life.
extern void* g_libhandle;
extern WltToBmpFn g_unpack_ex;
extern UnpackFn g_unpack;

// Makes sure an entry of the decoder is available: 1 when one is, 0 when not. A failed
// load leaves nothing behind, so a module installed later is found by the next call.
int loadWltModule();
