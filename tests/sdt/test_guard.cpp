// SPDX-License-Identifier: Apache-2.0
// The guard every export runs, and the open/close lifecycle of reader handles.
#include "foreign_handles.h"
#include "sdt/commhelper.h"
#include "sdt_reader_fixture.h"
#include "support/handle_records.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// True when f returns within 2 s (i.e. it did not wait for a lock we hold).
template <typename F>
bool returnsPromptly(F f, int& result)
{
    auto fut = std::async(std::launch::async, f);
    if (fut.wait_for(std::chrono::seconds(2)) != std::future_status::ready)
        return false;
    result = fut.get();
    return true;
}

} // namespace

// A port that would open at a sound rate is refused, untouched, for a rate that is none.
TEST(ReaderOpen, RefusesWhatCannotBeOpenedAndSaysWhy)
{
    zzemu::Emulator emulator;
    zzemu::PtyServer server{emulator};
    ASSERT_TRUE(server.start());
    const std::string port = server.slavePath();
    const struct {
        const char* port;
        int baud;
        int error;
    } cases[] = {
        {nullptr, 0, EINVAL},          {nullptr, 115200, EINVAL},       {port.c_str(), 0, EINVAL},
        {port.c_str(), -9600, EINVAL}, {port.c_str(), INT_MIN, EINVAL}, {"/nonexistent/tty", 115200, ENOENT},
        {"", 115200, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port != nullptr ? c.port : "(null)") + " at " + std::to_string(c.baud));
        errno = 0;
        void* h = SDT_OpenDevice2(nullptr, c.port, c.baud);
        const int error = errno;
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(error, c.error);
        if (h != nullptr)
            SDT_CloseDevice(h);
    }
    EXPECT_TRUE(emulator.frames().empty()) << "a refused open wrote to the port";
    void* h = SDT_OpenDevice2(nullptr, port.c_str(), 115200);
    EXPECT_NE(h, nullptr) << "a refused open left the port held";
    if (h != nullptr)
        SDT_CloseDevice(h);
    server.stop();
}

TEST(ReaderGuard, RejectsBadHandlesWithoutLocking)
{
    for (const ForeignHandle& h : foreignHandles())
        EXPECT_EQ(SDT_CloseDevice(h.value), ZZ_ERR_HANDLE) << h.what;

    // Records of the right shape that the library did not hand out, their locks held.
    SDTDeviceHandle wrongMagic{};
    wrongMagic.magic = 0x12345678;
    pthread_mutex_init(&wrongMagic.mutex, nullptr);
    SDTDeviceHandle noChannel{};
    noChannel.magic = SDT_HANDLE_MAGIC;
    pthread_mutex_init(&noChannel.mutex, nullptr);

    for (SDTDeviceHandle* h : {&wrongMagic, &noChannel}) {
        pthread_mutex_lock(&h->mutex);
        int r = 0;
        bool prompt = returnsPromptly([h] { return SDT_CloseDevice(h); }, r);
        pthread_mutex_unlock(&h->mutex);
        ASSERT_TRUE(prompt) << "the guard waited for the handle's lock";
        EXPECT_EQ(r, ZZ_ERR_HANDLE);
    }
}

class ReaderLifecycle : public ReaderOnPty {};

TEST_F(ReaderLifecycle, ClosedHandleIsRefusedForGood)
{
    EXPECT_EQ(SDT_CloseDevice(handle), 0);
    EXPECT_EQ(SDT_CloseDevice(handle), ZZ_ERR_HANDLE);
    handle = nullptr; // the fixture must not close it again
}

TEST_F(ReaderLifecycle, CallerWaitingDuringCloseGetsMinusOne)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    pthread_mutex_lock(&h->mutex); // as a running command would
    auto waiter = std::async(std::launch::async, [h] { return SDT_CloseDevice(h); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(CCommHelper::SDT_CloseDevice(h), 0); // the close, under the lock
    pthread_mutex_unlock(&h->mutex);

    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), ZZ_ERR_HANDLE);
    EXPECT_EQ(pthread_mutex_trylock(&h->mutex), 0) << "the waiter left the lock free";
    pthread_mutex_unlock(&h->mutex);
    handle = nullptr;
}

// Once a close is asked for, it waits only for the command under way: a command or a
// second close arriving meanwhile is refused at once instead of queueing for the lock.
TEST_F(ReaderLifecycle, NothingStartsOnceACloseIsAskedFor)
{
    auto* h = static_cast<SDTDeviceHandle*>(handle);
    pthread_mutex_lock(&h->mutex); // the command under way
    auto close = std::async(std::launch::async, [h] { return SDT_CloseDevice(h); });
    while (!h->closing)
        std::this_thread::yield();

    int r = 0;
    EXPECT_TRUE(returnsPromptly([h] { return SDT_GetSAMStatus(h); }, r)) << "the command waited for the lock";
    EXPECT_EQ(r, ZZ_ERR_HANDLE);
    EXPECT_TRUE(returnsPromptly([h] { return VYMF_Halt(h); }, r)) << "the card module waited for the lock";
    EXPECT_EQ(r, ZZ_ERR_HANDLE);
    EXPECT_TRUE(returnsPromptly([h] { return SDT_CloseDevice(h); }, r)) << "the second close waited";
    EXPECT_EQ(r, ZZ_ERR_HANDLE);
    EXPECT_NE(close.wait_for(std::chrono::milliseconds(50)), std::future_status::ready)
        << "the close did not wait for the command under way";

    pthread_mutex_unlock(&h->mutex);
    ASSERT_EQ(close.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(close.get(), 0);
    EXPECT_EQ(SDT_GetSAMStatus(h), ZZ_ERR_HANDLE);
    handle = nullptr;
}

// A closed record comes back from an open only after HANDLE_RECORDS_KEPT newer closes; until
// then its stale handle is refused. Reuse keeps the number of records bounded.
TEST_F(ReaderLifecycle, ClosedRecordsAreReusedOnlyAfterManyNewerCloses)
{
    void* const first = handle;
    ASSERT_EQ(SDT_CloseDevice(handle), 0);
    handle = nullptr;
    std::map<void*, size_t> closedAt{{first, 0}}; // record -> closes before its last close
    size_t closes = 1;
    bool firstReused = false;
    for (size_t i = 0; i < 3 * HANDLE_RECORDS_KEPT; ++i) {
        void* h = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
        ASSERT_NE(h, nullptr);
        auto seen = closedAt.find(h);
        if (seen != closedAt.end()) {
            ASSERT_GT(closes - seen->second, HANDLE_RECORDS_KEPT) << "a record came back too soon";
        }
        firstReused = firstReused || h == first;
        if (!firstReused) {
            ASSERT_EQ(SDT_GetSAMStatus(first), ZZ_ERR_HANDLE);
        }
        ASSERT_EQ(SDT_CloseDevice(h), 0);
        closedAt[h] = closes++;
    }
    EXPECT_TRUE(firstReused);
    EXPECT_LE(closedAt.size(), HANDLE_RECORDS_KEPT + 1) << "more records than HANDLE_RECORDS_KEPT plus the one open";
}

// Readers reading back to back at line rate, each retaking the handle the moment it lets go:
// a close asked for meanwhile still gets in, after the command under way, and no command
// starts after it was asked for.
class CloseUnderLoad : public SdtReader, public ::testing::WithParamInterface<int> {
protected:
    using Clock = std::chrono::steady_clock;
    static long msSince(Clock::time_point t0)
    {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
    }
    static int readBase(void* h)
    {
        thread_local unsigned char text[ZZ_BLOCK_MAX_SIZE], photo[ZZ_BLOCK_MAX_SIZE];
        unsigned textLen = 0, photoLen = 0;
        return SDT_ReadBaseMsg(h, text, &textLen, photo, &photoLen);
    }
};

TEST_P(CloseUnderLoad, CloseGetsInAfterTheCommandUnderWay)
{
    server.setPaced(true);
    insertSelected();
    auto t0 = Clock::now();
    ASSERT_EQ(readBase(handle), ZZ_SW_SUCCESS);
    const long oneReadMs = msSince(t0); // over 100 ms: the reply's wire time at 115200 baud

    std::atomic<int> reads{0}, failed{0}, startedAfterAsked{0};
    std::atomic<bool> asked{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < GetParam(); ++i)
        readers.emplace_back([&] {
            for (;;) {
                const bool closeAsked = asked;
                const int r = readBase(handle);
                if (r == ZZ_ERR_HANDLE)
                    return;
                ++reads;
                failed += r != ZZ_SW_SUCCESS;
                startedAfterAsked += closeAsked;
            }
        });
    while (reads < 3 * GetParam()) // every reader is in its loop
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    t0 = Clock::now();
    asked = true;
    const int closeResult = SDT_CloseDevice(handle);
    const long closeMs = msSince(t0);
    for (std::thread& t : readers)
        t.join();
    const void* stale = handle;
    handle = nullptr;

    EXPECT_EQ(closeResult, 0);
    EXPECT_EQ(startedAfterAsked, 0) << "a command started after the close was asked for";
    // One command's time, with room for a loaded machine; a close that keeps losing the
    // race for the lock waits for many commands (seconds).
    EXPECT_LE(closeMs, 2 * oneReadMs + 500) << "one read takes " << oneReadMs << " ms";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(SDT_GetSAMStatus(const_cast<void*>(stale)), ZZ_ERR_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Readers, CloseUnderLoad, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + (info.param == 1 ? "Reader" : "Readers");
                         });
