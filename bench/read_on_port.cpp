// The C side of bench_java_read: a full card read (search, selection, base message) and a
// call the guard refuses at once, through the C exports on a port the caller names, so that
// the Java figures are taken against the same emulator in the same run. Prints
// "c_read_ms <median>" and "c_call_us <median>".
#include "bench_stats.h"
#include "zuzarizez.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT RUNS WARMUP\n", argv[0]);
        return 2;
    }
    const int runs = std::atoi(argv[2]);
    const int warmup = std::atoi(argv[3]);
    void* handle = SDT_OpenDevice2(nullptr, argv[1], 115200);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    static unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
    int failures = 0;
    auto read = [&] {
        unsigned int textLen = 0, photoLen = 0;
        failures += SDT_StartFindIDCard(handle, nullptr) != ZZ_SW_CARD_FOUND;
        failures += SDT_SelectIDCard(handle, nullptr) != ZZ_SW_SUCCESS;
        failures += SDT_ReadBaseMsg(handle, text, &textLen, photo, &photoLen) != ZZ_SW_SUCCESS;
    };
    for (int i = 0; i < warmup; ++i)
        read();
    const double readMs = zzbench::medianMs(runs, read);
    constexpr int calls = 10000;
    const double batchMs = zzbench::medianMs(21, [&] {
        for (int i = 0; i < calls; ++i)
            failures += SDT_GetSAMStatus(nullptr) != ZZ_ERR_HANDLE;
    });
    SDT_CloseDevice(handle);
    std::printf("c_read_ms %.4f\nc_call_us %.5f\n", readMs, batchMs * 1000.0 / calls);
    return failures ? 1 : 0;
}
