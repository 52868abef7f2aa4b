// SPDX-License-Identifier: Apache-2.0
package com.veyra;

/**
 * One USB device as {@link Zorave#SDTEnumDevice()} describes it and
 * {@link Zorave#SDTOpenDevice(XUsbDevice)} takes it.
 */
public class XUsbDevice {
    /** Vendor id, 0 to 65535. */
    public int vid;
    /** Product id, 0 to 65535. */
    public int pid;
    /** The device's serial number text (empty when the device has none); not used to open. */
    public String serialNumber;
    /** USB bus number. */
    public int bus_number;
    /** USB device address on its bus. */
    public int device_address;
    /** The record's last 32-bit word, sign-extended; not used by the library. */
    public long extraPtr;

    /** A record of zeros, to be filled. */
    public XUsbDevice() {
    }
}
