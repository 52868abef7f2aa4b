// SPDX-License-Identifier: Apache-2.0
#include "emulator_options.h"

#include "card_model.h"
#include "sample_cards.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace zzemu {

namespace {

// Turns the option values for a card and a fault into a filled reader field and a Fault.
// parseFault() looks the name up in kFaults, starts from withDefaults() and lets setValue()
// overwrite the parameter that belongs to the kind. insertCard() tries "none", then the sample
// cards, then a file. Both build their result in a local and hand it over only on success. The
// name lists also feed the error and help texts.
struct FaultName {
    const char* name;
    FaultKind kind;
    bool takesValue;
};

// Only kinds with a row here can be chosen by name; FaultKind::Replaced, for one, has none.
// faultNames() reads this table, so a new row also appears in the help. A new kind whose value
// does not belong in count needs its own case in setValue() too.
const FaultName kFaults[] = {
    {"silence", FaultKind::Silence, false},
    {"bad-preamble", FaultKind::BadPreamble, false},
    {"bad-checksum", FaultKind::BadChecksum, false},
    {"byte-by-byte", FaultKind::ByteByByte, true},
    {"in-parts", FaultKind::InParts, true},
    {"trailing-bytes", FaultKind::TrailingBytes, true},
    {"declared-longer", FaultKind::DeclaredLonger, true},
    {"oversize-length", FaultKind::OversizeLength, true},
    {"fail-status", FaultKind::FailStatus, true},
    {"read-fails", FaultKind::ReadFails, true},
    {"cut-short", FaultKind::CutShort, true},
};

// Without N each kind still does something visible.
Fault withDefaults(FaultKind kind)
{
    Fault f(kind);
    f.count = 8;
    f.status = kind == FaultKind::ReadFails ? kSwReadFailed : 0x80;
    f.extra.assign(4, 0x55);
    return f;
}

bool setValue(Fault& f, const std::string& text)
{
    // strtoul sets errno on overflow but does not clear it on success, so an old error would
    // otherwise look like a bad number.
    errno = 0;
    char* end = nullptr;
    unsigned long n = std::strtoul(text.c_str(), &end, 0);
    // strtoul negates a signed number in unsigned arithmetic instead of refusing it, and gives 0
    // for empty text, hence the tests on the text itself. Base 0 takes 0x10 as 16 and 010 as 8.
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0 || n > 65535)
        return false;
    switch (f.kind) {
    case FaultKind::ByteByByte:
        f.pauseMs = unsigned(n);
        return true;
    case FaultKind::InParts:
        f.parts = n;
        return n > 0;
    case FaultKind::TrailingBytes:
        f.extra.assign(n, 0x55);
        return true;
    case FaultKind::FailStatus:
    case FaultKind::ReadFails:
        // The cast would turn 0x141 into 0x41, so the range test on the return decides. A refused
        // value goes nowhere, because f is parseFault()'s local copy.
        f.status = uint8_t(n);
        return n <= 0xFF;
    default:
        f.count = n;
        return true;
    }
}

std::string joined(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

const std::vector<std::string>& cardNames()
{
    static const std::vector<std::string> names{"resident", "permit", "foreigner", "rare", "none"};
    return names;
}

bool insertCard(const std::string& value, VirtualReader& reader, std::string& error)
{
    if (value == "none") {
        reader.card.remove();
        return true;
    }
    CardModel card;
    const char* sample = sampleCardText(value);
    std::error_code ec;
    // A missing file leaves ec clear and ends here. If the check itself fails, ec is set and
    // loadCardFile() gets to report the problem.
    if (sample == nullptr && !std::filesystem::exists(value, ec) && !ec) {
        // Most likely a mistyped card name: say which names there are.
        error = "no card named '" + value + "' and no such card file (cards: " + joined(cardNames()) + ")";
        return false;
    }
    bool ok = sample != nullptr ? parseCard(sample, ".", card, error) : loadCardFile(value, card, error);
    if (ok)
        reader.card.insert(std::move(card));
    return ok;
}

const std::vector<std::string>& faultNames()
{
    // Filled once, on the first call; the returned reference stays valid for callers to keep.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const FaultName& f : kFaults)
            v.push_back(f.name);
        return v;
    }();
    return names;
}

bool parseFault(const std::string& text, Fault& fault, std::string& error)
{
    const size_t eq = text.find('=');
    // Without '=' eq is npos, and substr then takes the whole text as the name.
    const std::string name = text.substr(0, eq);
    for (const FaultName& known : kFaults) {
        if (name != known.name)
            continue;
        Fault f = withDefaults(known.kind);
        // "silence=1" fails on takesValue before setValue() is tried, while "in-parts=" reaches
        // setValue() and is refused for its empty value.
        if (eq != std::string::npos && (!known.takesValue || !setValue(f, text.substr(eq + 1)))) {
            error = known.takesValue ? "fault " + name + ": bad value '" + text.substr(eq + 1) + "'"
                                     : "fault " + name + " takes no value";
            return false;
        }
        fault = f;
        return true;
    }
    error = "unknown fault '" + name + "' (known: " + joined(faultNames()) + ")";
    return false;
}

std::string cardHelp()
{
    return "CARD is " + joined(cardNames()) + " (the sample cards, or an empty field) or a card file";
}

std::string faultHelp()
{
    return "KIND[=N] is one of " + joined(faultNames()) +
           "; every reply gets the fault (read-fails: every card read, with the reader's read-failure status "
           "0x41 unless N says another). N: pause ms (byte-by-byte), pieces (in-parts), bytes "
           "(trailing-bytes, declared-longer, oversize-length, cut-short), status (fail-status, read-fails)";
}

} // namespace zzemu
