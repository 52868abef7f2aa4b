#include "pty_server.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zzemu {

PtyServer::PtyServer(Emulator& emulator) : emulator_(emulator) {}

PtyServer::~PtyServer() { stop(); }

bool PtyServer::start()
{
    if (running_)
        return true;
    char name[256] = {0};
    if (openpty(&master_, &slaveKeep_, name, nullptr, nullptr) != 0)
        return false;
    termios tio{};
    if (tcgetattr(slaveKeep_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slaveKeep_, TCSANOW, &tio);
    }
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(master_);
        close(slaveKeep_);
        master_ = slaveKeep_ = -1;
        return false;
    }
    slavePath_ = name;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void PtyServer::stop()
{
    if (!running_)
        return;
    running_ = false;
    wake();
    thread_.join();
    for (int* fd : {&master_, &slaveKeep_, &wake_[0], &wake_[1]}) {
        close(*fd);
        *fd = -1;
    }
}

void PtyServer::wake()
{
    char c = 0;
    (void)!write(wake_[1], &c, 1);
}

void PtyServer::setPaused(bool paused)
{
    paused_ = paused;
    wake(); // the serving thread may be blocked waiting to read
}

void PtyServer::inject(const std::vector<uint8_t>& bytes)
{
    send({OutChunk{0, bytes}});
}

void PtyServer::send(const std::vector<OutChunk>& chunks)
{
    for (const OutChunk& c : chunks) {
        if (c.delayMs)
            usleep(c.delayMs * 1000);
        size_t done = 0;
        while (done < c.bytes.size() && running_) {
            ssize_t n = write(master_, c.bytes.data() + done, c.bytes.size() - done);
            if (n > 0) {
                done += size_t(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                poll(&p, 1, 50);
            } else if (!(n < 0 && errno == EINTR)) {
                break;
            }
        }
    }
}

void PtyServer::run()
{
    uint8_t buf[4096];
    while (running_) {
        pollfd p[2] = {{master_, short(paused_ ? 0 : POLLIN), 0}, {wake_[0], POLLIN, 0}};
        int r = poll(p, 2, -1);
        if (r < 0 && errno != EINTR)
            break;
        if (p[1].revents & POLLIN) {
            char drain[16];
            while (read(wake_[0], drain, sizeof drain) > 0) {
            }
            continue; // stopping, or paused/resumed: look at the flags again
        }
        if (!(p[0].revents & POLLIN))
            continue;
        ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            continue;
        send(emulator_.feed(buf, size_t(n)));
    }
}

} // namespace zzemu
