// SPDX-License-Identifier: Apache-2.0
// sdtcard read: one card, as text or as JSON.
#include "card_read.h"
#include "commands.h"
#include "exit_codes.h"
#include "files.h"
#include "messages.h"
#include "reader.h"
#include "text_output.h"

#include <memory>

namespace sdtcard {

namespace {

// Reads one card, then decodes, saves and prints it from memory. A failure in the log options, in
// opening the reader or in reading ends the run at once with an exit code of its own. A photo or
// raw block that cannot be saved only changes the final exit code, so the decoded card is still
// printed.
struct ReadOptions {
    ReaderOptions reader;
    LogOptions log;
    bool fingerprint = false;
    bool json = false;
    std::string photo;
    std::string out;
};

int run(const ReadOptions& o)
{
    std::string error;
    if (!applyLog(o.log, error))
        return fail(kExitUsage, error);
    Reader reader = openReader(o.reader, error);
    if (!reader)
        return fail(kExitNoReader, error);
    CardBlocks blocks;
    ExitCode read = readCard(reader.handle(), o.fingerprint, blocks, error);
    // All later steps use only the blocks in memory, so the reader is released before any decoding
    // or file writing.
    reader.close();
    if (read != kExitOk)
        return fail(read, error);
    // The blocks move into the record; from here on they are reached through record.blocks.
    CardRecord record = decodeCard(std::move(blocks));
    // The JSON carries the photo it decodes itself.
    if (!o.json || !o.photo.empty())
        convertPhoto(record);

    int rc = kExitOk;
    // Stays empty unless the BMP file was written, and reaches only the text output.
    std::string photoNote;
    if (!o.photo.empty()) {
        // An empty photo block tells a card without a photo from a photo that failed to decode;
        // both end in kExitOutput.
        if (record.photoResult != ZZ_PHOTO_OK)
            rc = fail(kExitOutput,
                      format(tr("photo not written: %s"), record.blocks.photo.empty()
                                                              ? tr("the card has no photo")
                                                              : resultText(ZZ_FAMILY_PHOTO, record.photoResult)));
        else if (!writeFile(o.photo, record.bmp, error))
            rc = fail(kExitOutput, error);
        else
            photoNote = format(tr("written to %s (102 x 126 BMP)"), o.photo.c_str());
    }
    // Tried even after a photo failure, so one run can report two errors; the exit code is the
    // same for both.
    if (!o.out.empty() && !writeBlocks(o.out, record.blocks, error))
        rc = fail(kExitOutput, error);

    if (o.json)
        std::printf("%s\n", cardJson(record, true).c_str());
    else
        printText(stdout, record, photoNote);
    return rc;
}

} // namespace

Command addReadCommand(CLI::App& program)
{
    // Shared with the returned lambda because the options are filled in and read after this
    // function ends.
    auto o = std::make_shared<ReadOptions>();
    CLI::App* app = program.add_subcommand("read", tr("find, select and read the card in the field, and decode it"));
    addReaderOptions(*app, o->reader);
    addLogOptions(*app, o->log);
    app->add_flag("--fingerprint", o->fingerprint, tr("read the base message with the fingerprint block"));
    app->add_flag("--json", o->json, tr("print one JSON object instead of text"));
    app->add_option("--photo", o->photo, tr("write the photo as a BMP file (needs the decoder module libwlt.so)"))
        ->type_name("FILE");
    app->add_option("--out", o->out, tr("write the raw blocks into DIR: text.bin, photo.wlt, fingerprint.bin"))
        ->type_name("DIR");
    return {app, [o] { return run(*o); }};
}

} // namespace sdtcard
