// SPDX-License-Identifier: Apache-2.0
// Serves an Emulator on a pseudo-terminal: the host opens slavePath() as its serial port.
#pragma once

#include "emulator.h"

#include <atomic>
#include <string>
#include <thread>

namespace zzemu {

class PtyServer {
public:
    explicit PtyServer(Emulator& emulator);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pty and starts serving; false when no pty could be had.
    bool start();
    // Closes the pty: a host still holding the slave open sees the line hang up, as when a
    // serial adapter is pulled. start() again serves a new pty (a new slavePath()).
    void stop();
    const std::string& slavePath() const { return slavePath_; }

    // While paused the reader takes nothing off the line, so the host's writes back up.
    void setPaused(bool paused);
    // Bytes the reader sends on its own, outside any exchange (line noise, a late reply).
    void inject(const std::vector<uint8_t>& bytes);
    // Paced, the reader sends at the baud rate the host set on its port (ten bit times per
    // byte): no byte leaves before the line could have carried it. Unpaced (the default),
    // replies go out as fast as the pty takes them.
    void setPaced(bool paced) { paced_ = paced; }
    // Bytes sent to the host so far.
    uint64_t sentBytes() const { return sentBytes_; }

private:
    void run();
    void wake();
    // Sends the chunks, each after its pause; stops when the server is stopped.
    void send(const std::vector<OutChunk>& chunks);
    // Waits ms milliseconds unless stop() comes first; false once stopping.
    bool pauseUnlessStopping(unsigned ms);
    // Writes bytes to the master; with byteNs > 0 each byte no earlier than its line time.
    void writePaced(const std::vector<uint8_t>& bytes, uint64_t byteNs);
    // Line time of one byte at the rate the host configured; 0 when it has set none.
    uint64_t hostByteTimeNs() const;

    Emulator& emulator_;
    int master_ = -1;
    int slaveKeep_ = -1; // held open so the master never sees a hang-up between clients
    int wake_[2] = {-1, -1};
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> paced_{false};
    std::atomic<uint64_t> sentBytes_{0};
    std::atomic<uint64_t> lineFreeNs_{0}; // monotonic time when the line has carried everything written so far
};

} // namespace zzemu
