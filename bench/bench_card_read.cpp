// Wall time of a full card read (search, selection, base message) against the emulator
// answering at once on a pty.
#include "bench_stats.h"
#include "figure.h"
#include "card_model.h"
#include "pty_reader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    zzbench::PtyReader reader;
    zzemu::CardModel card;
    std::string error;
    const char* cardFile = argc > 1 ? argv[1] : ZZ_CARDS_DIR "/resident.card";
    if (!zzemu::loadCardFile(cardFile, card, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    reader.emulator.reader().card.insert(card);
    if (!reader.open())
        return 1;
    void* handle = reader.handle;

    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    int failures = 0;
    const double median = zzbench::medianMs(100, [&] {
        unsigned int textLen = 0, photoLen = 0;
        failures += SDT_StartFindIDCard(handle, nullptr) != ZZ_SW_CARD_FOUND;
        failures += SDT_SelectIDCard(handle, nullptr) != ZZ_SW_SUCCESS;
        failures += SDT_ReadBaseMsg(handle, text, &textLen, photo, &photoLen) != ZZ_SW_SUCCESS;
    });
    std::printf("card read (find, select, base message) over pty: median %.3f ms of 100%s\n", median,
                failures ? ", with failures" : "");
    zzbench::figure("card read over pty, reader answering at once (median of 100)", median, "ms");
    return failures ? 1 : 0;
}
