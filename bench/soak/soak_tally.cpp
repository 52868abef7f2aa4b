// SPDX-License-Identifier: Apache-2.0
#include "soak_tally.h"

#include "soak_faults.h"
#include "zuzarizez.h"

#include <algorithm>
#include <cstdio>

namespace zzsoak {

namespace {
// Counts what the commands gave and keeps the evidence for the final verdict. Each worker records
// into its own tally, and the main thread merges them after joining the workers, so nothing here
// takes a lock and one tally must not be shared between running threads. The checks raise counters
// that clean() tests, while this cap limits only the example texts, in each worker's tally and
// again in the merged one.
constexpr size_t kMaxExamples = 20;
}

// `out` must have been filled just before the command ran, or the check for writes on failure
// means nothing. A command can fail more than one check: each counter rises, but only one example
// is stored, with the text of the last check that failed.
void Tally::record(const Command& c, const std::string& fault, const std::string& previousFault, int result,
                   const Outputs& out, const Outputs& asFirst)
{
    ++commands;
    ++results[{c.family, result}];
    FaultCount& f = byFault[fault];
    ++f.commands;
    const bool ok = result == c.success;
    f.succeeded += ok;

    const char* failedCheck = nullptr;
    bool stray = false; // a reply meant for another command
    // An undocumented code is not also tested with possible, so one command never raises both
    // counters.
    if (!documented(c, result)) {
        ++undocumented;
        failedCheck = "undocumented result";
    } else if (!possible(c, result)) {
        ++impossible;
        stray = true;
        failedCheck = "a result this reader cannot give to the command";
    }
    if (!ok && !out.untouched()) {
        ++writtenOnFailure;
        failedCheck = "outputs written on failure";
    }
    // Compares whole buffers, so a write past the expected reply shows as well as a wrong byte
    // inside it.
    if (ok && !(out == asFirst)) {
        ++wrongOnSuccess;
        stray = true;
        failedCheck = "outputs differ from the fault-free run";
    }
    // Charged to the fault before, since a stray reply is taken to belong to an earlier command.
    // An impossible result is never the command's success code, so no command counts as stray
    // twice and these counts add up to impossible plus wrongOnSuccess.
    if (stray)
        ++strayByPreviousFault[previousFault];
    if (failedCheck != nullptr && examples.size() < kMaxExamples)
        examples.push_back(std::string(failedCheck) + ": " + c.name + " with fault '" + fault + "' (before it '" +
                           previousFault + "') gave " + std::to_string(result));
}

// Leaves `commands` alone, because the worker has already passed the same command to record under
// "unplugged".
void Tally::recordUnplug(double wallMs, double cpuMs, int closeResult)
{
    ++unplugs;
    deadLineWallMs += wallMs;
    deadLineWallMaxMs = std::max(deadLineWallMaxMs, wallMs);
    deadLineCpuMs += cpuMs;
    deadLineCpuMaxMs = std::max(deadLineCpuMaxMs, cpuMs);
    ++closeResults[closeResult];
}

// Counts and times add up, maxima take the larger, and missing map keys start from zero. A field
// added to Tally must be added here too, or it is lost from the total.
void Tally::merge(const Tally& o)
{
    commands += o.commands;
    for (const auto& [key, n] : o.results)
        results[key] += n;
    for (const auto& [label, f] : o.byFault) {
        byFault[label].commands += f.commands;
        byFault[label].succeeded += f.succeeded;
    }
    undocumented += o.undocumented;
    writtenOnFailure += o.writtenOnFailure;
    impossible += o.impossible;
    wrongOnSuccess += o.wrongOnSuccess;
    for (const auto& [label, n] : o.strayByPreviousFault)
        strayByPreviousFault[label] += n;
    // Earlier merges have priority: with 15 examples held and 12 offered, the first 5 are taken.
    for (const std::string& e : o.examples)
        if (examples.size() < kMaxExamples)
            examples.push_back(e);
    unplugs += o.unplugs;
    deadLineWallMs += o.deadLineWallMs;
    deadLineWallMaxMs = std::max(deadLineWallMaxMs, o.deadLineWallMaxMs);
    deadLineCpuMs += o.deadLineCpuMs;
    deadLineCpuMaxMs = std::max(deadLineCpuMaxMs, o.deadLineCpuMaxMs);
    for (const auto& [code, n] : o.closeResults)
        closeResults[code] += n;
    reopenFailures += o.reopenFailures;
}

void Tally::print() const
{
    std::printf("  by fault (weight of %u, commands, succeeded):\n", totalWeight());
    for (const MixEntry& e : faultMix()) {
        auto it = byFault.find(e.label);
        // A fault that was never drawn still gets its row, with zeros.
        const FaultCount f = it == byFault.end() ? FaultCount{} : it->second;
        std::printf("    %-16s %4u %8llu %8llu\n", e.label, e.weight, (unsigned long long)f.commands,
                    (unsigned long long)f.succeeded);
    }
    // Unplugs are not an entry of the mix, so the loop above does not reach them; the key must
    // match the label the worker records.
    if (auto it = byFault.find("unplugged"); it != byFault.end())
        std::printf("    %-16s %4s %8llu %8llu\n", "unplugged", "-", (unsigned long long)it->second.commands,
                    (unsigned long long)it->second.succeeded);

    std::printf("  results (family, code, count, meaning):\n");
    for (const auto& [key, n] : results)
        std::printf("    %-5s %5d %8llu  %s\n", key.first == ZZ_FAMILY_SDT ? "SDT" : "VYMF", key.second,
                    (unsigned long long)n, SDT_ResultText(key.first, key.second));

    // Also keeps the averages from dividing by zero.
    if (unplugs > 0) {
        std::printf("  unplugs: %llu; the command on the unplugged line took on average %.0f ms wall (max %.0f) "
                    "and %.1f ms CPU of its thread (max %.1f)\n",
                    (unsigned long long)unplugs, deadLineWallMs / double(unplugs), deadLineWallMaxMs,
                    deadLineCpuMs / double(unplugs), deadLineCpuMaxMs);
        for (const auto& [code, n] : closeResults)
            std::printf("    SDT_CloseDevice after the unplug gave %d: %llu times\n", code, (unsigned long long)n);
    }
    std::printf("  reopen failures: %llu\n", (unsigned long long)reopenFailures);
    std::printf("  results not documented: %llu\n", (unsigned long long)undocumented);
    std::printf("  caller outputs written on failure: %llu\n", (unsigned long long)writtenOnFailure);
    std::printf("  replies taken for another command's: %llu results this reader cannot give to the command, "
                "%llu successes with outputs unlike the fault-free run\n",
                (unsigned long long)impossible, (unsigned long long)wrongOnSuccess);
    if (!strayByPreviousFault.empty()) {
        std::printf("    by the fault of the command before:");
        for (const auto& [label, n] : strayByPreviousFault)
            std::printf(" %s %llu,", label.c_str(), (unsigned long long)n);
        std::printf("\n");
    }
    for (const std::string& e : examples)
        std::printf("    %s\n", e.c_str());
}

} // namespace zzsoak
