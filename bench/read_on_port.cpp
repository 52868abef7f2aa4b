// SPDX-License-Identifier: Apache-2.0
// The C side of bench_java_read: on the port it is given, times what the Java side asks for
// on its standard input, one request a line, so that C and Java reads alternate against the
// same emulator. "read": one full card read (search, selection, base message), answered
// with its microseconds; "decoded": the same read and SDT_DecodeCard of its blocks, as a C
// program gets the card's fields; "call": 10000 calls the guard refuses at once, answered
// with the microseconds of one. It ends at the end of its input.
#include "card_read.h"
#include "zuzarizez.h"

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double microsecondsOf(void (*run)(void*), void* handle)
{
    const auto t0 = std::chrono::steady_clock::now();
    run(handle);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

int g_failures = 0;

void readCard(void* handle)
{
    g_failures += zzbench::readCard(handle);
}

void readDecodedCard(void* handle)
{
    static ZZ_Card card;
    g_failures += zzbench::readDecodedCard(handle, card);
}

constexpr int CALLS = 10000;

void refusedCalls(void*)
{
    for (int i = 0; i < CALLS; ++i)
        g_failures += SDT_GetSAMStatus(nullptr) != ZZ_ERR_HANDLE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    void* handle = SDT_OpenDevice2(nullptr, argv[1], 115200);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    char line[16];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        if (std::strcmp(line, "read\n") == 0)
            std::printf("%.3f\n", microsecondsOf(readCard, handle));
        else if (std::strcmp(line, "decoded\n") == 0)
            std::printf("%.3f\n", microsecondsOf(readDecodedCard, handle));
        else if (std::strcmp(line, "call\n") == 0)
            std::printf("%.5f\n", microsecondsOf(refusedCalls, handle) / CALLS);
        else
            break;
        std::fflush(stdout);
    }
    SDT_CloseDevice(handle);
    return g_failures ? 1 : 0;
}
