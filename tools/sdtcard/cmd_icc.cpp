// SPDX-License-Identifier: Apache-2.0
// sdtcard icc: the reader's IC-card module (serial readers only).
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "reader.h"
#include "text_output.h"

#include <cctype>
#include <memory>

namespace sdtcard {

namespace {

// Carries out one operation on the reader's IC-card module per run. addIccCommand builds the
// subcommands over a single shared options object and records each with its handler in a list of
// leaves. Once the command line is parsed, run looks for the leaf that was used, applies the log
// options, opens the reader and passes its handle to the handler. Each handler makes its library
// calls first and prints result lines only when all of them have succeeded; a failing call leaves
// through failed.
struct IccOptions {
    ReaderOptions reader;
    LogOptions log;
    bool wakeAll = false; // WUPA instead of REQA
    int block = 0;
    int count = 1;
    int mode = 0;
    std::string key;
    std::string data; // hexadecimal
};

// Gives two uppercase digits per byte with no separator, so 0A FF becomes "0AFF"; n of 0 gives an
// empty string.
std::string hex(const unsigned char* p, size_t n)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02X", p[i]);
        out += b;
    }
    return out;
}

// Text when every byte is printable, with the hexadecimal beside it.
std::string textAndHex(const unsigned char* p, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        // One unprintable byte drops the text gathered so far: 56 31 gives "V1 (5631)", but 56 00
        // gives just "5600".
        if (!std::isprint(p[i]))
            return hex(p, n);
        text += char(p[i]);
    }
    return text + " (" + hex(p, n) + ")";
}

// Whatever r was, the exit code is 1; the library's own number survives only in the message.
int failed(const char* what, int r)
{
    return fail(kExitCommandFailed, format(tr("%s: %s (%d)"), what, resultText(ZZ_FAMILY_MCARD, r), r));
}

// A halted card answers WUPA but not REQA, so the default request passes over it.
unsigned char request(const IccOptions& o)
{
    return o.wakeAll ? ZZ_MF_WUPA : ZZ_MF_REQA;
}

int info(void* h, const IccOptions&)
{
    // first is filled by the call but not printed. The two arrays are printed over their whole
    // size, not up to a zero byte.
    unsigned char first = 0, number[ZZ_MF_DEVNUM_SIZE], version[ZZ_MF_VERSION_SIZE];
    if (int r = VYMF_GetDevNum(h, &first, number))
        return failed(tr("device number"), r);
    if (int r = VYMF_GetDevVersionNum(h, version))
        return failed(tr("module version"), r);
    printLine(tr("device number"), hex(number, sizeof number));
    printLine(tr("module version"), textAndHex(version, sizeof version));
    return kExitOk;
}

// Keeps the type A order of request, anticollision, select. The serial number that anticollision
// yields is the argument of the selection, so the steps cannot change places.
int find(void* h, const IccOptions& o)
{
    uint16_t type = 0;
    if (int r = VYMF_FindCard(h, request(o), &type))
        return failed(tr("find card"), r);
    unsigned char first = 0;
    uint32_t serial = 0, answer = 0;
    if (int r = VYMF_AntiCard(h, &first, &serial))
        return failed(tr("anticollision"), r);
    if (int r = VYMF_SelectCard(h, serial, &answer))
        return failed(tr("select card"), r);
    printLine(trIn("IC card", "card type"), format("%04X", type));
    printLine(tr("serial number"), format("%08X", unsigned(serial)));
    printLine(tr("select answer"), format("%02X", unsigned(answer)));
    return kExitOk;
}

// Gets the number with one library call where find makes three, and prints it in the same
// eight-digit form.
int serial(void* h, const IccOptions& o)
{
    uint32_t snr = 0;
    if (int r = VYMF_ReadICCardSnr(h, request(o), 0, &snr))
        return failed(tr("IC card serial number"), r);
    printLine(tr("serial number"), format("%08X", unsigned(snr)));
    return kExitOk;
}

int idcard(void* h, const IccOptions&)
{
    char snr[ZZ_MF_IDSNR_TEXT_SIZE];
    if (int r = VYMF_ReadIDCardSnr(h, snr))
        return failed(tr("identity card serial number"), r);
    // One zeroed byte beyond the text size keeps code terminated even when the call fills all
    // ZZ_MF_DNCODE_TEXT_SIZE characters.
    char code[ZZ_MF_DNCODE_TEXT_SIZE + 1] = {0};
    if (int r = VYMF_ReadIDCardDNCode(h, code))
        return failed(tr("identity card code"), r);
    // The precision stops the print at the end of snr, which therefore needs no terminator.
    printLine(tr("serial number"), format("%.*s", int(sizeof snr), snr));
    printLine(tr("card code"), code);
    return kExitOk;
}

int bank(void* h, const IccOptions&)
{
    char digits[64];
    // Unlike the other module calls here, this one returns a length: a negative value is the
    // error, and zero or more is the number of characters to print.
    int n = VYMF_ReadBankCardNum(h, digits, int(sizeof digits));
    if (n < 0)
        return failed(tr("bank card number"), n);
    printLine(tr("card number"), format("%.*s", n, digits));
    return kExitOk;
}

int readBlocks(void* h, const IccOptions& o)
{
    // Holds the 4 blocks of 16 bytes that --count allows at most; a wider range in blockOptions
    // needs a larger array here.
    unsigned char data[4 * 16];
    // length goes in as the size of data and is used afterwards as the number of bytes to print.
    uint32_t length = sizeof data, snr = 0;
    // The shift binds tighter than the mask, so the two arguments are bit 0 and bit 1 of mode: 2
    // passes 0 and 1, 3 passes 1 and 1.
    if (int r = VYMF_RDY_Read(h, o.mode & 1, o.mode >> 1 & 1, o.count, o.block, o.key.c_str(), &snr, data, &length))
        return failed(tr("read blocks"), r);
    printLine(tr("serial number"), format("%08X", unsigned(snr)));
    for (uint32_t at = 0; at < length; at += 16) {
        // The last line may be short: from block 8, a length of 40 prints blocks 8 and 9 with 16
        // bytes and block 10 with 8.
        const uint32_t n = length - at < 16 ? length - at : 16;
        printLine(format(tr("block %u"), unsigned(o.block) + at / 16), hex(data + at, n));
    }
    return kExitOk;
}

// Appends to out, so the caller starts with an empty vector; on failure the bytes before the bad
// pair remain in it. Empty text and an odd number of digits are refused.
bool parseHex(const std::string& text, std::vector<unsigned char>& out)
{
    if (text.empty() || text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        // Both characters are checked before std::stoi, which would otherwise take "+5" or " 5" as
        // a number and throw on "zz".
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return true;
}

// The hexadecimal text is examined only here, after run has opened the reader, so without a reader
// that failure is reported first.
int writeBlocks(void* h, const IccOptions& o)
{
    std::vector<unsigned char> data;
    if (!parseHex(o.data, data))
        return fail(kExitUsage,
                    format(tr("--data takes bytes in hexadecimal, two digits each, not '%s'"), o.data.c_str()));
    // Rounds up to whole blocks: 16 bytes make 1, 17 make 2. parseHex has refused empty text, so
    // count is at least 1.
    const int count = int((data.size() + 15) / 16);
    uint32_t snr = 0;
    if (int r = VYMF_RDY_Write(h, o.mode & 1, o.mode >> 1 & 1, count, o.block, o.key.c_str(), data.data(),
                               uint32_t(data.size()), &snr))
        return failed(tr("write blocks"), r);
    printLine(tr("serial number"), format("%08X", unsigned(snr)));
    printLine(tr("written"), format(tr("%zu bytes from block %d"), data.size(), o.block));
    return kExitOk;
}

using Action = int (*)(void*, const IccOptions&);

// app belongs to the parent command; the leaf only points to it.
struct Leaf {
    CLI::App* app;
    Action action;
};

// Returns the new subcommand so that the caller can add options of its own. All leaves write into
// the same o, which works because only one of them can be used per run.
CLI::App* leaf(CLI::App& icc, std::vector<Leaf>& leaves, const char* name, const char* help, IccOptions& o,
               Action action)
{
    CLI::App* app = icc.add_subcommand(name, help);
    addReaderOptions(*app, o.reader);
    addLogOptions(*app, o.log);
    leaves.push_back({app, action});
    return app;
}

// withCount is false for writing, where the number of blocks follows from the length of the data.
void blockOptions(CLI::App& app, IccOptions& o, bool withCount)
{
    app.add_option("--block", o.block, tr("first block, 0..255"))
        ->required()
        ->check(CLI::Range(0, 255))
        ->type_name("N");
    if (withCount)
        app.add_option("--count", o.count, tr("number of blocks, 1..4 (default 1)"))
            ->check(CLI::Range(1, 4))
            ->type_name("N");
    app.add_option("--key", o.key, tr("the group's key as 12 hexadecimal digits"))->required()->type_name("KEY");
    app.add_option("--mode", o.mode, tr("mode bits passed to the module, 0..3 (default 0)"))
        ->check(CLI::Range(0, 3))
        ->type_name("N");
}

int run(const IccOptions& o, const std::vector<Leaf>& leaves)
{
    for (const Leaf& l : leaves) {
        if (!l.app->parsed())
            continue;
        std::string error;
        // The log settings are in force before openReader runs.
        if (!applyLog(o.log, error))
            return fail(kExitUsage, error);
        Reader reader = openReader(o.reader, error);
        if (!reader)
            return fail(kExitNoReader, error);
        // The handle is borrowed from reader, which stays in scope until the action has returned.
        return l.action(reader.handle(), o);
    }
    // Only a fallback: require_subcommand(1) makes the parser insist on one leaf.
    return kExitUsage;
}

} // namespace

Command addIccCommand(CLI::App& program)
{
    auto o = std::make_shared<IccOptions>();
    auto leaves = std::make_shared<std::vector<Leaf>>();
    CLI::App* icc = program.add_subcommand("icc", tr("the reader's IC-card module (serial readers only)"));
    icc->require_subcommand(1);
    leaf(*icc, *leaves, "info", tr("device number and module version"), *o, info);
    leaf(*icc, *leaves, "find", tr("find, anticollide and select a type A card"), *o, find)
        ->add_flag("--wake-all", o->wakeAll, tr("wake halted cards too (WUPA instead of REQA)"));
    leaf(*icc, *leaves, "serial", tr("an IC card's serial number"), *o, serial)
        ->add_flag("--wake-all", o->wakeAll, tr("wake halted cards too (WUPA instead of REQA)"));
    leaf(*icc, *leaves, "idcard", tr("an identity card's serial number and card code"), *o, idcard);
    leaf(*icc, *leaves, "bank", tr("a bank card's number"), *o, bank);
    blockOptions(*leaf(*icc, *leaves, "read", tr("read 1 to 4 blocks with the group's key"), *o, readBlocks), *o, true);
    CLI::App* w = leaf(*icc, *leaves, "write", tr("write bytes from a block on with the group's key"), *o, writeBlocks);
    blockOptions(*w, *o, false);
    w->add_option("--data", o->data, tr("the bytes in hexadecimal, up to 4 blocks of 16"))
        ->required()
        ->type_name("HEX");
    // The options are bound by reference and filled during parsing, after this function has
    // returned; the captured pointers keep them and the leaves alive for as long as the Command is
    // held.
    return {icc, [o, leaves] { return run(*o, *leaves); }};
}

} // namespace sdtcard
