// SPDX-License-Identifier: Apache-2.0
// What the IC-card module answers to its frames: AA 00 LEN CMD DATA BCC BB in, a reply
// frame of the same shape out, with the status (0 success, 1 failure) in place of CMD.
#pragma once

#include "fault_plan.h"
#include "icc_model.h"

#include <cstdint>
#include <vector>

namespace zzemu {

constexpr uint8_t kIcStatusOk = 0x00;
constexpr uint8_t kIcStatusFailure = 0x01;
// Failure codes, the data byte after a failure status.
constexpr uint8_t kIcNoCard = 0x14;       // no (awake, matching) card in the field
constexpr uint8_t kIcKeyWrong = 0x21;     // the key does not open a group of the run
constexpr uint8_t kIcBadBlock = 0x22;     // block run outside the card
constexpr uint8_t kIcBadFrame = 0x30;     // the command's BCC is wrong
constexpr uint8_t kIcBadParameter = 0x31; // wrong data length or value
constexpr uint8_t kIcUnknownCommand = 0x3F;

struct IcReply {
    uint8_t status = kIcStatusOk;
    std::vector<uint8_t> data;
};

// A complete frame (a command as a host sends it, or a reply with `cmd` as its status).
std::vector<uint8_t> buildIcFrame(uint8_t cmd, const std::vector<uint8_t>& data = {});

// The module's answer to one well-formed command.
IcReply answerIcCommand(IcModule& module, uint8_t cmd, const std::vector<uint8_t>& data);

// The reply chunks to one received frame, with the next fault of the plan applied. A
// FailStatus fault answers status `status` with `extra` as data (empty: no data).
std::vector<OutChunk> answerIcFrame(IcModule& module, const std::vector<uint8_t>& frame, bool bccOk, FaultPlan& faults);

} // namespace zzemu
