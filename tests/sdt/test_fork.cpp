// SPDX-License-Identifier: Apache-2.0
// Reader handles across fork(): the child shares the parent's descriptor of the port, so what
// it does with its copy must not take the port from the parent, nor keep it after the parent
// has let it go.
#include "reader_fixture.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether the terminal at path is in exclusive mode, seen from a fresh open: refused for
// others, and asked of the terminal by root, whom exclusive mode lets in.
bool exclusiveMode(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == -1)
        return errno == EBUSY;
    int on = 0;
    const bool result = ioctl(fd, TIOCGEXCL, &on) == 0 && on != 0;
    ::close(fd);
    return result;
}

// Ends a forked child at once, without an exit: under valgrind an exit runs the leak check in
// the child, where what the parent's other threads own (the emulator's thread state, held
// only on that thread's stack) shows as lost, as those threads do not exist in a child.
[[noreturn]] void endChild()
{
    ::kill(::getpid(), SIGKILL);
    _exit(127); // not reached
}

// Runs child in a forked process, which hands its result (0 to 255) back through a pipe;
// returns it, or -1 when the child gave none.
template <typename F>
int inChild(F child)
{
    int result[2];
    if (pipe(result) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(result[0]);
        const unsigned char r = static_cast<unsigned char>(child());
        (void)!::write(result[1], &r, 1);
        endChild();
    }
    ::close(result[1]);
    unsigned char r = 0;
    const bool answered = pid != -1 && ::read(result[0], &r, 1) == 1;
    ::close(result[0]);
    int status = 0;
    if (pid != -1)
        waitpid(pid, &status, 0);
    return answered ? r : -1;
}

class ForkedReader : public ReaderOnPty {};

TEST_F(ForkedReader, ChildClosingItsCopyLeavesThePortToTheParent)
{
    const std::string path = server.slavePath();
    ASSERT_TRUE(exclusiveMode(path));
    EXPECT_EQ(inChild([this] { return SDT_CloseDevice(handle) == 0 ? 0 : 1; }), 0);

    EXPECT_TRUE(exclusiveMode(path)) << "the child's close ended the parent's exclusive mode";
    errno = 0;
    void* second = SDT_OpenDevice2(nullptr, path.c_str(), 115200);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(errno, EBUSY) << "the child's close dropped the parent's lock";
    if (second != nullptr)
        SDT_CloseDevice(second);
    EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS) << "the parent's handle no longer works";
}

// A child that lives on with its copy (it neither closed it nor ran exec) must not keep the
// port held once the parent has closed it.
TEST_F(ForkedReader, ParentsCloseFreesThePortWhileAChildHoldsItsCopy)
{
    const std::string path = server.slavePath();
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(release[1]);
        char c;
        (void)!::read(release[0], &c, 1); // until the parent closes its end
        endChild();
    }
    ::close(release[0]);
    ASSERT_NE(pid, -1);

    EXPECT_EQ(SDT_CloseDevice(handle), 0);
    handle = SDT_OpenDevice2(nullptr, path.c_str(), 115200);
    const int error = errno;
    EXPECT_NE(handle, nullptr) << "the port is still held after its close: errno " << error;
    if (handle != nullptr) {
        EXPECT_EQ(SDT_GetSAMStatus(handle), ZZ_SW_SUCCESS);
    }

    ::close(release[1]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
}

} // namespace
