// SPDX-License-Identifier: Apache-2.0
// What the soak saw: every result by code and by fault, the checks that failed (with a few
// examples), and the unplugs. One per worker thread, merged at the end.
#pragma once

#include "soak_commands.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zzsoak {

struct Tally {
    struct FaultCount {
        uint64_t commands = 0;
        uint64_t succeeded = 0;
    };

    uint64_t commands = 0;
    std::map<std::pair<int, int>, uint64_t> results; // (family, code)
    std::map<std::string, FaultCount> byFault;
    uint64_t undocumented = 0;
    uint64_t writtenOnFailure = 0;
    // Replies taken for another command's: results the reader cannot give to this command,
    // and successes whose outputs differ from the fault-free run.
    uint64_t impossible = 0;
    uint64_t wrongOnSuccess = 0;
    std::map<std::string, uint64_t> strayByPreviousFault; // both, by the fault of the command before
    std::vector<std::string> examples;                    // the first few failed checks

    uint64_t unplugs = 0;
    double deadLineWallMs = 0, deadLineWallMaxMs = 0; // the command on the unplugged line
    double deadLineCpuMs = 0, deadLineCpuMaxMs = 0;
    std::map<int, uint64_t> closeResults; // SDT_CloseDevice after an unplug
    uint64_t reopenFailures = 0;

    // One command: its fault and that of the handle's command before, its result and outputs;
    // `asFirst` the outputs of its fault-free run.
    void record(const Command& c, const std::string& fault, const std::string& previousFault, int result,
                const Outputs& out, const Outputs& asFirst);
    void recordUnplug(double wallMs, double cpuMs, int closeResult);
    void merge(const Tally& other);
    bool clean() const
    {
        return undocumented == 0 && writtenOnFailure == 0 && impossible == 0 && wrongOnSuccess == 0 &&
               reopenFailures == 0;
    }
    void print() const;
};

} // namespace zzsoak
