// SPDX-License-Identifier: Apache-2.0
// Commands, a close, the first photo conversions, opens and closes of another reader and
// the log they all write, from many threads at once. Run under ThreadSanitizer, this is the
// test that shows the library's shared state is safely shared.
#include "reader_fixture.h"
#include "stub_picture.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Four command threads, four photo threads, one closing thread and one reopening thread make ten
// in all.
constexpr int kCommandThreads = 4;
constexpr int kPhotoThreads = 4;
constexpr int kPhotosEach = 3;
constexpr int kCommandsBeforeClose = 40;
constexpr int kReopens = 100;

// Counts matches that do not overlap, since the search resumes behind the whole match: "aa" is
// found once in "aaa". what must not be empty, or the position would never advance.
long countOf(const std::string& text, const std::string& what)
{
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Adds a second virtual reader and a log file to the inherited fixture. The repeated opens and
// closes go to the second reader, so they never touch the handle that the command threads and the
// close are working on.
class ManyThreads : public ReaderOnPty {
protected:
    void SetUp() override
    {
        ReaderOnPty::SetUp();
        ASSERT_TRUE(other.start());
        char name[] = "/tmp/zz_threads_log_XXXXXX";
        // mkstemp claims a unique name by creating the file. Only the name is needed, so the
        // descriptor is closed and the library gets the path.
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        logPath = name;
        SDT_ConfigLog(3, ZZ_LOG_FILE, logPath.c_str()); // every command and conversion logs
    }
    void TearDown() override
    {
        SDT_SetLogLevel(7);
        std::remove(logPath.c_str());
        other.stop();
        ReaderOnPty::TearDown();
    }
    std::string log() const
    {
        std::ifstream in(logPath);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    zzemu::Emulator otherReader;
    // Must stay below otherReader, from which it is initialised: members are built in the order of
    // declaration and destroyed in reverse.
    zzemu::PtyServer other{otherReader};
    std::string logPath;
};

} // namespace

TEST_F(ManyThreads, CommandsCloseFirstPhotosAndReopensAtOnce)
{
    std::promise<void> go;
    // A shared future lets many threads wait for the single set_value below, so they start
    // together and not in the order of their creation.
    std::shared_future<void> started = go.get_future().share();
    std::atomic<int> succeeded{0}, wrong{0}, answeredAfterClose{0};
    std::atomic<bool> closed{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < kCommandThreads; ++t)
        threads.emplace_back([&] {
            started.wait();
            for (;;) {
                // Read before the command: if it is true here, the close had already returned and
                // an answer is a failure. Read afterwards, it could blame a command that finished
                // before the close.
                const bool wasClosed = closed;
                const int r = SDT_GetSAMStatus(handle);
                if (r == ZZ_ERR_HANDLE)
                    break;
                // Each answer raises either this counter or the next, so succeeded is also the
                // number of command lines expected in the log.
                succeeded += r == ZZ_SW_SUCCESS;
                wrong += r != ZZ_SW_SUCCESS;
                answeredAfterClose += wasClosed;
            }
            wrong += SDT_GetSAMStatus(handle) != ZZ_ERR_HANDLE; // refused for good
        });
    // Starts at a value other than the expected 0, so a close that never ran cannot pass.
    std::atomic<int> closeResult{-2};
    threads.emplace_back([&] {
        started.wait();
        // Holds the close back until 40 commands have succeeded, so that it falls among running
        // commands and not before them.
        while (succeeded < kCommandsBeforeClose)
            std::this_thread::yield();
        closeResult = SDT_CloseDevice(handle);
        closed = true;
    });

    const std::vector<unsigned char> photo(1024, 0x5C);
    // Sized before the threads start, so the elements stay put while each thread fills its own:
    // thread t takes 3t to 3t + 2, thread 2 for example 6 to 8.
    std::vector<std::vector<unsigned char>> images(kPhotoThreads * kPhotosEach);
    std::atomic<int> photoFailures{0};
    for (int t = 0; t < kPhotoThreads; ++t)
        threads.emplace_back([&, t] {
            started.wait(); // all make the first conversion, which loads the decoder, at once
            for (int i = 0; i < kPhotosEach; ++i) {
                std::vector<unsigned char>& image = images[size_t(t * kPhotosEach + i)];
                image.assign(ZZ_PHOTO_BMP_SIZE, 0);
                photoFailures += SDT_Wlt2BmpBuffer(photo.data(), image.data(), ZZ_PHOTO_BMP_SIZE) != ZZ_PHOTO_OK;
            }
        });

    std::atomic<int> reopenFailures{0};
    threads.emplace_back([&] {
        started.wait();
        for (int i = 0; i < kReopens; ++i) {
            void* h = SDT_OpenDevice2(nullptr, other.slavePath().c_str(), 115200);
            // A failed open counts once and ends the expression there, so a null handle is never
            // passed to the close.
            reopenFailures += h == nullptr || SDT_CloseDevice(h) != 0;
        }
    });

    go.set_value();
    for (std::thread& t : threads)
        t.join();
    const void* closedHandle = handle;
    handle = nullptr; // closed above

    EXPECT_EQ(closeResult, 0);
    EXPECT_EQ(wrong, 0) << "a command gave neither success nor -1";
    EXPECT_EQ(answeredAfterClose, 0) << "a command ran on the handle after its close";
    EXPECT_GE(succeeded, kCommandsBeforeClose);
    EXPECT_EQ(SDT_GetSAMStatus(const_cast<void*>(closedHandle)), ZZ_ERR_HANDLE);
    for (const auto& frame : emulator.frames())
        EXPECT_TRUE(frame.checksumOk) << "frames of concurrent commands got mixed";

    EXPECT_EQ(photoFailures, 0);
    for (const auto& image : images) {
        ASSERT_EQ(image.size(), size_t(ZZ_PHOTO_BMP_SIZE));
        EXPECT_EQ(image, images[0]);
    }
    // Byte 54 is the first behind the BMP headers, the blue of the first stored pixel.
    EXPECT_EQ(images[0][54], stubColour(0x5C, 0, STUB_BLUE)) << "the decoder's picture";
    EXPECT_EQ(reopenFailures, 0);

    // One whole line per command and per conversion: none lost, none torn apart.
    const std::string text = log();
    // The pattern runs to the line end, so another thread's text inside a line makes the count
    // fall short.
    EXPECT_EQ(countOf(text, "command 11 FF: status 0x90\n"), long(succeeded));
    EXPECT_EQ(countOf(text, ": start decode ex2\n"), long(kPhotoThreads * kPhotosEach));
}
