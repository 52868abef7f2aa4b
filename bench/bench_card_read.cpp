// Wall time of a full card read (search, selection, base message) against the emulator
// answering at once on a pty.
#include "bench_stats.h"
#include "card_model.h"
#include "emulator.h"
#include "pty_server.h"
#include "zuzarizez.h"

#include <cstdio>

int main(int argc, char** argv)
{
    zzemu::Emulator emulator;
    zzemu::CardModel card;
    std::string error;
    const char* cardFile = argc > 1 ? argv[1] : ZZ_CARDS_DIR "/resident.card";
    if (!zzemu::loadCardFile(cardFile, card, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    emulator.reader().card.insert(card);
    zzemu::PtyServer server(emulator);
    if (!server.start())
        return 1;
    void* handle = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
    if (handle == nullptr)
        return 1;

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
    SDT_CloseDevice(handle);
    return failures ? 1 : 0;
}
