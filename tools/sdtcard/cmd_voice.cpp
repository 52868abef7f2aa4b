// SPDX-License-Identifier: Apache-2.0
// sdtcard voice N: a prompt on the USB voice unit.
#include "commands.h"
#include "exit_codes.h"
#include "messages.h"
#include "options.h"
#include "zuzarizez.h"

#include <memory>

namespace sdtcard {

namespace {

// Plays one numbered prompt on the voice unit. The unit's presence is checked before anything is
// sent, so that a missing unit gives exit code 3 and a prompt that did not play gives 1.
struct VoiceOptions {
    LogOptions log;
    int prompt = 0;
};

int run(const VoiceOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    if (!ISSupportHIDVoice())
        return fail(kExitNoReader, tr("no voice unit attached (USB 0416:5400)"));
    // Zero means failure and carries no cause, so the message names both possibilities.
    if (!VYIDVoice(o.prompt))
        return fail(
            kExitCommandFailed,
            format(tr("the voice unit did not play prompt %d (no answer, or the prompt was refused)"), o.prompt));
    std::printf(tr("prompt %d played\n"), o.prompt);
    return kExitOk;
}

} // namespace

Command addVoiceCommand(CLI::App& program)
{
    auto o = std::make_shared<VoiceOptions>();
    CLI::App* app = program.add_subcommand("voice", tr("play prompt N on the USB voice unit"));
    // Being required and range-checked by the parser, the number reaches run within 0..255, and
    // the initial 0 is not played by omission.
    app->add_option("N", o->prompt, tr("prompt number, 0..255"))->required()->check(CLI::Range(0, 255));
    addLogOptions(*app, o->log);
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
