// SPDX-License-Identifier: Apache-2.0
/**
 * The native interface of the reader library, one static method per native ({@link
 * com.veyra.Zorave}), with its USB device record ({@link com.veyra.XUsbDevice}). Programs
 * written today use the API of {@link com.veyra.zorave} on top of it.
 */
package com.veyra;
