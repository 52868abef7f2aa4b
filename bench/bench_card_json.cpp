// SPDX-License-Identifier: Apache-2.0
// Decoding a card's blocks and rendering its JSON (without the photo), per sample card: the
// library's whole share of what a face does with a card once read.
#include "bench_stats.h"
#include "figure.h"
#include "sample_card.h"
#include "zuzarizez.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int BATCH = 1000; // cards per timed run
// An odd count, so the sorted element at RUNS / 2, index 15 of 31, is the true middle run.
constexpr int RUNS = 31;

} // namespace

int main()
{
    int failures = 0;
    for (const char* name : {"resident", "permit", "foreigner", "rare"}) {
        zzemu::CardModel model;
        if (!zzbench::sampleCard(name, model))
            return 1;
        // The record and the JSON buffer are allocated once per card and reused by each call,
        // which keeps allocating them out of the timings.
        auto card = std::make_unique<ZZ_Card>();
        std::vector<char> json(ZZ_CARD_JSON_MAX_SIZE);
        int len = 0;
        const auto decodeAndRender = [&] {
            for (int i = 0; i < BATCH; ++i) {
                // The comparison yields 0 or 1, so this counts failed calls and lets the batch run
                // on.
                failures += SDT_DecodeCard(model.text.data(), int(model.text.size()), model.photo.data(),
                                           int(model.photo.size()), nullptr, 0, card.get()) != ZZ_TEXT_OK;
                failures += SDT_CardToJson(card.get(), 0, json.data(), int(json.size()), &len) != ZZ_TEXT_OK;
            }
        };
        const auto decodeOnly = [&] {
            for (int i = 0; i < BATCH; ++i)
                failures += SDT_DecodeCard(model.text.data(), int(model.text.size()), model.photo.data(),
                                           int(model.photo.size()), nullptr, 0, card.get()) != ZZ_TEXT_OK;
        };
        // The two tasks swap order from run to run, so a drift in load weighs on both; m[0] and
        // m[1] are their median batch times.
        const std::vector<double> m = zzbench::medianMsEachAndOverFirst(RUNS, {decodeOnly, decodeAndRender});
        // Milliseconds per batch to microseconds per card: a 5 ms batch gives 5 * 1000 / 1000 = 5
        // us.
        const double usDecode = m[0] * 1e3 / BATCH, usBoth = m[1] * 1e3 / BATCH;
        std::printf("%-10s decode %.2f us, decode and JSON %.2f us (%d bytes of JSON)\n", name, usDecode, usBoth, len);
        zzbench::figure(("card " + std::string(name) + ": SDT_DecodeCard").c_str(), usDecode, "us");
        zzbench::figure(("card " + std::string(name) + ": SDT_DecodeCard and SDT_CardToJson, no photo").c_str(), usBoth,
                        "us");
    }
    // Checked after all cards, so figures are printed even when calls failed, and the exit code
    // tells of it.
    if (failures != 0) {
        std::fprintf(stderr, "%d calls failed\n", failures);
        return 1;
    }
    return 0;
}
