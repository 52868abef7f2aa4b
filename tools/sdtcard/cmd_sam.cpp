// SPDX-License-Identifier: Apache-2.0
// sdtcard sam: the reader's security module.
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "reader.h"
#include "text_output.h"

#include <memory>
#include <nlohmann/json.hpp>

namespace sdtcard {

namespace {

// Asks the security module for its status, identity and certificate, in that order, and prints
// them as text or as one JSON object. The first call that does not succeed ends the run with exit
// code 1, so there is no partial output and both forms can state the status as a fixed word.
struct SamOptions {
    ReaderOptions reader;
    LogOptions log;
    bool json = false;
};

int run(const SamOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    Reader reader = openReader(o.reader, error);
    if (!reader)
        return fail(kExitNoReader, error);
    int r = SDT_GetSAMStatus(reader.handle());
    if (r != ZZ_SW_SUCCESS)
        return fail(kExitCommandFailed, sdtFailure(tr("SAM status"), r));
    // Zeroed because it is printed later as a C string.
    char id[ZZ_SAM_ID_TEXT_SIZE] = {0};
    r = SDT_GetSAMIDToStr(reader.handle(), id);
    if (r != ZZ_SW_SUCCESS)
        return fail(kExitCommandFailed, sdtFailure(tr("SAM identity"), r));
    // The call is given no capacity, so the buffer has the library's maximum size. Only the length
    // is shown, not the bytes.
    unsigned char cert[ZZ_SAM_CERT_MAX_SIZE];
    unsigned certLen = 0;
    r = SDT_GetSAMCert(reader.handle(), cert, &certLen);
    if (r != ZZ_SW_SUCCESS)
        return fail(kExitCommandFailed, sdtFailure(tr("SAM certificate"), r));
    if (o.json) {
        // ordered_json keeps the keys as written here; the plain json type would sort them by
        // name.
        nlohmann::ordered_json j{{"status", "working"}, {"identity", id}, {"certificateLength", certLen}};
        std::printf("%s\n", j.dump(2).c_str());
    } else {
        printLine(tr("SAM status"), tr("working (0x90)"));
        printLine(tr("SAM identity"), id);
        printLine(tr("certificate"), format(tr("%u bytes"), certLen));
    }
    return kExitOk;
}

} // namespace

Command addSamCommand(CLI::App& program)
{
    auto o = std::make_shared<SamOptions>();
    CLI::App* app =
        program.add_subcommand("sam", tr("the reader's security module: status, identity, certificate length"));
    addReaderOptions(*app, o->reader);
    addLogOptions(*app, o->log);
    app->add_flag("--json", o->json, tr("print one JSON object instead of text"));
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
