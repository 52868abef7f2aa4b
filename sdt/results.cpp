// SPDX-License-Identifier: Apache-2.0
// Results in words and by class: one table per family, so that the tool, the bindings and host
// programs never each invent their own wording, or their own list of failures, for a code.
#include "zuzarizez.h"

#include <libusb.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <strings.h>

namespace {

// The words in English and in Simplified Chinese, side by side so that neither falls behind.
struct Meaning {
    // Compared only within one family's table; the same number may mean something else in another.
    // In the fallback rows it is 0 and is not looked at.
    int code;
    // What SDT_ResultClass returns, so that a program can act on the kind of failure without
    // knowing the code.
    ZZ_ResultClass cls;
    // Null where libusb supplies the English; SDT_ResultText then asks it.
    const char* text;
    // Filled in every row, also where the English is null.
    const char* zh;
};

// Classed as a failure, so a code or family that no table knows is never taken for success.
constexpr Meaning kUnknown{0, ZZ_CLASS_INTERNAL, "unknown result code", "未知的结果码"};
constexpr const char* kInternal = "the library failed inside the call (out of memory?) and abandoned it";
constexpr const char* kInternalZh = "库在调用内部出错（内存不足？），已放弃本次调用";
// Shared by EACCES and EPERM, which call for the same remedy.
constexpr const char* kNoAccess =
    "permission denied (serial port: join the dialout group; USB reader: install the package's udev rules "
    "69-zuzarizez.rules)";
constexpr const char* kNoAccessZh =
    "没有权限（串口：请把用户加入 dialout 组；USB 读卡器：请安装软件包的 udev 规则 69-zuzarizez.rules）";

// The result points into the table, which lasts as long as the process. Null means no row has the
// code, and meaning() then chooses the fallback for the family.
template <size_t N>
const Meaning* lookup(const Meaning (&table)[N], int code)
{
    for (const Meaning& m : table)
        if (m.code == code)
            return &m;
    return nullptr;
}

// The rows for 0x80 and 0x81 keep an empty field apart from a refused command: without them both
// would fall to kSdtStatus and be classed as REFUSED.
const Meaning kSdt[] = {
    {ZZ_SW_SUCCESS, ZZ_CLASS_SUCCESS, "success", "成功"},
    {ZZ_SW_CARD_FOUND, ZZ_CLASS_SUCCESS, "a card is in the field", "已找到卡（卡在感应区内）"},
    {0x80, ZZ_CLASS_NO_CARD, "no card in the field", "感应区内没有卡"},
    {0x81, ZZ_CLASS_NO_CARD, "no card in the field to select (it left?)", "感应区内没有可选的卡（卡已拿开？）"},
    {ZZ_ERR_CHECKSUM, ZZ_CLASS_BAD_REPLY, "the reader's reply was corrupted (checksum)",
     "读卡器的应答已损坏（校验和错误）"},
    {ZZ_EXCHANGE_NO_REPLY, ZZ_CLASS_NO_REPLY, "the reader did not answer (silent, too slow, unplugged or hung up)",
     "读卡器没有应答（无响应、太慢、已拔出或已挂起）"},
    {ZZ_EXCHANGE_NOT_SENT, ZZ_CLASS_LINE_LOST, "the command could not be sent to the reader", "命令无法发送到读卡器"},
    {ZZ_EXCHANGE_BAD_REPLY, ZZ_CLASS_BAD_REPLY, "the reader's reply was malformed", "读卡器的应答格式错误"},
    {ZZ_ERR_HANDLE, ZZ_CLASS_BAD_ARGUMENT, "not an open reader handle", "不是已打开的读卡器句柄"},
    {ZZ_ERR_ITEM, ZZ_CLASS_BAD_ARGUMENT, "wrong item for this check; nothing was sent", "核验项目不对，未发送任何命令"},
    {ZZ_ERR_REPLY_LAYOUT, ZZ_CLASS_BAD_REPLY, "the reader's reply does not fit the expected layout",
     "读卡器的应答与预期的数据格式不符"},
    {ZZ_ERR_TIMEOUT, ZZ_CLASS_NO_CARD, "the time ran out with no card (or nothing new) in the field",
     "等待超时，感应区内没有卡（或没有新卡）"},
    {ZZ_ERR_CANCELLED, ZZ_CLASS_CANCELLED, "the wait was cancelled", "等待已取消"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal, kInternalZh},
};
// Stands in for status bytes that have no row in kSdt.
constexpr Meaning kSdtStatus{0, ZZ_CLASS_REFUSED, "the reader reported a failure status (the command failed)",
                             "读卡器返回失败状态（命令执行失败）"};

// A reply cut short is classed with no reply at all, one with a wrong check byte as a bad reply; a
// program that acts on the class sees that difference.
const Meaning kMcard[] = {
    {ZZ_MF_OK, ZZ_CLASS_SUCCESS, "success", "成功"},
    {ZZ_ERR_HANDLE, ZZ_CLASS_BAD_ARGUMENT, "not an open reader handle", "不是已打开的读卡器句柄"},
    {ZZ_MF_ERR_ARG, ZZ_CLASS_BAD_ARGUMENT, "an argument is missing or out of range; nothing was sent",
     "参数缺失或超出范围，未发送任何命令"},
    {ZZ_MF_ERR_BUFFER, ZZ_CLASS_BAD_ARGUMENT, "the block data do not fit the buffer", "块数据超出缓冲区大小"},
    {ZZ_MF_ERR_PARTIAL, ZZ_CLASS_NO_REPLY, "the card module's reply was cut short, too slow or malformed",
     "卡模块的应答不完整、太慢或格式错误"},
    {ZZ_MF_ERR_NO_REPLY, ZZ_CLASS_NO_REPLY, "the card module did not answer (silent, unplugged or hung up)",
     "卡模块没有应答（无响应、已拔出或已挂起）"},
    {ZZ_MF_ERR_SEND, ZZ_CLASS_LINE_LOST, "the command could not be sent to the card module", "命令无法发送到卡模块"},
    {ZZ_MF_ERR_BCC, ZZ_CLASS_BAD_REPLY, "the card module's reply was corrupted (check byte)",
     "卡模块的应答已损坏（校验字节错误）"},
    {ZZ_MF_ERR_NO_DATA, ZZ_CLASS_REFUSED, "the card module reported failure or sent too few data",
     "卡模块报告失败，或返回的数据不足"},
    {ZZ_MF_ERR_KEY, ZZ_CLASS_BAD_ARGUMENT, "the key is not 12 hexadecimal digits", "密钥不是 12 位十六进制数"},
    {ZZ_MF_ERR_USB, ZZ_CLASS_BAD_ARGUMENT, "USB readers have no card module", "USB 读卡器没有卡模块"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal, kInternalZh},
};
// The module's failure codes that kMcard does not list share this row.
constexpr Meaning kMcardStatus{0, ZZ_CLASS_REFUSED, "the card module reported a failure code", "卡模块返回了失败代码"};

// A missing decoder module is INTERNAL, not a bad argument: nothing the caller passes can cure it.
const Meaning kPhoto[] = {
    {ZZ_PHOTO_OK, ZZ_CLASS_SUCCESS, "success", "成功"},
    {ZZ_PHOTO_ERR_PARAM, ZZ_CLASS_BAD_ARGUMENT, "missing photo data or image buffer too small",
     "缺少照片数据，或图像缓冲区太小"},
    {ZZ_PHOTO_ERR_MODULE, ZZ_CLASS_INTERNAL, "the photo decoder module libwlt.so is not installed next to the library",
     "照片解码模块 libwlt.so 未安装在库的同一目录下"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal, kInternalZh},
};
constexpr Meaning kPhotoDecoder{0, ZZ_CLASS_BAD_REPLY, "the photo decoder module failed", "照片解码模块解码失败"};

// This family has no general row, so a code not listed here comes out as kUnknown.
const Meaning kText[] = {
    {ZZ_TEXT_OK, ZZ_CLASS_SUCCESS, "success", "成功"},
    {ZZ_TEXT_ERR_PARAM, ZZ_CLASS_BAD_ARGUMENT, "missing text block, too short, or no output",
     "缺少文字信息块、信息块太短，或没有输出位置"},
    {ZZ_TEXT_ERR_SPACE, ZZ_CLASS_BAD_ARGUMENT, "the output buffer is too small (the length says how large)",
     "输出缓冲区太小（长度参数给出所需大小）"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal, kInternalZh},
};

// English words for the libusb codes come from libusb itself; this table gives their class and
// the Chinese ones (libusb has none).
const Meaning kUsb[] = {
    {-1, ZZ_CLASS_BAD_ARGUMENT, "not an open USB device handle", "不是已打开的 USB 设备句柄"},
    {LIBUSB_ERROR_INVALID_PARAM, ZZ_CLASS_BAD_ARGUMENT, nullptr, "参数无效"},
    {LIBUSB_ERROR_ACCESS, ZZ_CLASS_NO_ACCESS, nullptr, "没有权限访问 USB 设备（请安装软件包的 udev 规则）"},
    {LIBUSB_ERROR_BUSY, ZZ_CLASS_NO_ACCESS, nullptr, "USB 设备正被其他程序占用"},
    {LIBUSB_ERROR_NOT_FOUND, ZZ_CLASS_NO_READER, nullptr, "找不到 USB 设备"},
    {LIBUSB_ERROR_NO_DEVICE, ZZ_CLASS_LINE_LOST, nullptr, "USB 设备已断开（已拔出？）"},
    {LIBUSB_ERROR_TIMEOUT, ZZ_CLASS_NO_REPLY, nullptr, "USB 传输超时"},
    {LIBUSB_ERROR_INTERRUPTED, ZZ_CLASS_NO_REPLY, nullptr, "USB 传输被中断"},
    {LIBUSB_ERROR_OVERFLOW, ZZ_CLASS_BAD_REPLY, nullptr, "USB 设备发来的数据超出缓冲区"},
    {LIBUSB_ERROR_PIPE, ZZ_CLASS_REFUSED, nullptr, "USB 设备拒绝了请求（端点停止）"},
    {LIBUSB_ERROR_NOT_SUPPORTED, ZZ_CLASS_REFUSED, nullptr, "该 USB 操作不受支持"},
    {LIBUSB_ERROR_NO_MEM, ZZ_CLASS_INTERNAL, nullptr, "内存不足"},
    {LIBUSB_ERROR_OTHER, ZZ_CLASS_INTERNAL, nullptr, "USB 未知错误"},
    {ZZ_ERR_INTERNAL, ZZ_CLASS_INTERNAL, kInternal, kInternalZh},
};

// Keyed by positive errno values. EBUSY is classed with the permission errors: the port exists but
// cannot be had.
const Meaning kOpen[] = {
    {0, ZZ_CLASS_SUCCESS, "success", "成功"},
    {ENOENT, ZZ_CLASS_NO_READER, "no such port or device", "没有这个串口或设备"},
    {EACCES, ZZ_CLASS_NO_ACCESS, kNoAccess, kNoAccessZh},
    {EPERM, ZZ_CLASS_NO_ACCESS, kNoAccess, kNoAccessZh},
    {ENOTTY, ZZ_CLASS_BAD_ARGUMENT, "not a serial port (the path is not a terminal)", "不是串口（该路径不是终端设备）"},
    {EISDIR, ZZ_CLASS_BAD_ARGUMENT, "not a serial port (the path is a directory)", "不是串口（该路径是目录）"},
    {EBUSY, ZZ_CLASS_NO_ACCESS, "the port is in use by another handle or program", "串口正被其他句柄或程序占用"},
    {ENODEV, ZZ_CLASS_NO_READER, "no such reader (unplugged?)", "找不到读卡器（已拔出？）"},
    {ENXIO, ZZ_CLASS_NO_READER, "no such reader (unplugged?)", "找不到读卡器（已拔出？）"},
    {EINVAL, ZZ_CLASS_BAD_ARGUMENT, "invalid port, baud rate or device record", "串口、波特率或设备记录无效"},
    {ENOMEM, ZZ_CLASS_INTERNAL, "out of memory", "内存不足"},
};

// The class and the words of a code; the words may be null for libusb's own codes.
Meaning meaning(int family, int code)
{
    // Stays null both for a missed row and for an unlisted family, and both end in kUnknown below
    // unless a branch has returned first.
    const Meaning* m = nullptr;
    switch (family) {
    case ZZ_FAMILY_SDT:
        m = lookup(kSdt, code);
        // The order matters: a listed status keeps its own class, then any other byte value is a
        // failure status, and only the rest, such as an unlisted 256, is unknown.
        return m != nullptr ? *m : code >= 0 && code <= 0xFF ? kSdtStatus : kUnknown;
    case ZZ_FAMILY_MCARD:
        m = lookup(kMcard, code);
        // The same order with the range mirrored: an unlisted -255 is a failure code of the
        // module, an unlisted -256 is unknown.
        return m != nullptr ? *m : code <= -1 && code >= -255 ? kMcardStatus : kUnknown;
    case ZZ_FAMILY_PHOTO:
        m = lookup(kPhoto, code);
        return m != nullptr ? *m : kPhotoDecoder;
    case ZZ_FAMILY_TEXT:
        m = lookup(kText, code);
        break;
    case ZZ_FAMILY_USB:
        // Zero and positive results, such as a byte count, are successes and are settled before
        // the table is searched.
        if (code >= 0)
            return {code, ZZ_CLASS_SUCCESS, nullptr, "成功"};
        // -1 is also libusb's input/output error; here its row takes it as a handle that is not
        // open, with English words of its own so that libusb is not asked.
        m = lookup(kUsb, code);
        break;
    case ZZ_FAMILY_OPEN:
        m = lookup(kOpen, code);
        // Any other errno still says why, in the system's words. Unlike strerror, these are
        // constant strings: safe on any thread and valid for the process's life.
        if (m == nullptr && code > 0 && strerrordesc_np(code) != nullptr)
            return {code, ZZ_CLASS_INTERNAL, strerrordesc_np(code), strerrordesc_np(code)};
        break;
    default:
        break;
    }
    return m != nullptr ? *m : kUnknown;
}

// Simplified Chinese for "zh" alone or with a region or script that writes it ("zh_CN",
// "zh-SG", "zh-Hans-CN"), a charset or modifier after (".UTF-8", "@..."); any case.
// Traditional Chinese (zh_TW, zh_HK, zh_MO, zh-Hant) has no words here and gets English.
bool simplifiedChinese(const char* language)
{
    // Only two letters are compared, so "zho" passes here and is turned away below, where "o" is
    // no separator.
    if (language == nullptr || strncasecmp(language, "zh", 2) != 0)
        return false;
    const char* rest = language + 2;
    if (*rest == '\0' || *rest == '.' || *rest == '@')
        return true;
    if (*rest != '_' && *rest != '-')
        return false;
    const char* tag = rest + 1;
    // Only the tag right after "zh" is judged: "zh_CN.UTF-8" gives "CN" with length 2, and
    // "zh-Hans-CN" gives "Hans" with length 4. "zh-Hant-CN" therefore fails on "Hant", whatever
    // region follows.
    const size_t length = strcspn(tag, ".@_-");
    for (const char* simplified : {"CN", "SG", "Hans"})
        if (length == strlen(simplified) && strncasecmp(tag, simplified, length) == 0)
            return true;
    return false;
}

} // namespace

const char* SDT_ResultText(int family, int code)
{
    const Meaning m = meaning(family, code);
    // The record is a local copy, but the words it points to are constants, so the pointer stays
    // good after the return.
    if (m.text != nullptr)
        return m.text;
    return libusb_strerror(code); // a USB code: libusb names its own, also the ones it does not know
}

const char* SDT_ResultTextIn(int family, int code, const char* language)
{
    // Null and every language other than simplified Chinese get English.
    if (!simplifiedChinese(language))
        return SDT_ResultText(family, code);
    const Meaning m = meaning(family, code);
    // The rows and the records built in meaning() all carry Chinese words; the fallback guards
    // against a row added without them.
    return m.zh != nullptr ? m.zh : kUnknown.zh;
}

int SDT_ResultClass(int family, int code)
{
    // Takes the class from the same lookup as the words, so the two cannot disagree.
    return meaning(family, code).cls;
}
