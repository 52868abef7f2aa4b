// The guard every export runs, and the open/close lifecycle of reader handles.
#include "reader_fixture.h"
#include "sdt/commhelper.h"

#include <cerrno>
#include <climits>
#include <future>
#include <map>
#include <string>
#include <thread>

namespace {

// True when f returns within 2 s (i.e. it did not wait for a lock we hold).
template <typename F> bool returnsPromptly(F f, int& result)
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
        {nullptr, 0, EINVAL},          {nullptr, 115200, EINVAL},     {port.c_str(), 0, EINVAL},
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
    EXPECT_EQ(SDT_CloseDevice(nullptr), ZZ_ERR_HANDLE);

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

// A closed record comes back from an open only after SDT_RETIRED_KEPT newer closes; until
// then its stale handle is refused. Reuse keeps the number of records bounded.
TEST_F(ReaderLifecycle, ClosedRecordsAreReusedOnlyAfterManyNewerCloses)
{
    void* const first = handle;
    ASSERT_EQ(SDT_CloseDevice(handle), 0);
    handle = nullptr;
    std::map<void*, size_t> closedAt{{first, 0}}; // record -> closes before its last close
    size_t closes = 1;
    bool firstReused = false;
    for (size_t i = 0; i < 3 * SDT_RETIRED_KEPT; ++i) {
        void* h = SDT_OpenDevice2(nullptr, server.slavePath().c_str(), 115200);
        ASSERT_NE(h, nullptr);
        auto seen = closedAt.find(h);
        if (seen != closedAt.end()) {
            ASSERT_GT(closes - seen->second, SDT_RETIRED_KEPT) << "a record came back too soon";
        }
        firstReused = firstReused || h == first;
        if (!firstReused) {
            ASSERT_EQ(SDT_GetSAMStatus(first), ZZ_ERR_HANDLE);
        }
        ASSERT_EQ(SDT_CloseDevice(h), 0);
        closedAt[h] = closes++;
    }
    EXPECT_TRUE(firstReused);
    EXPECT_LE(closedAt.size(), SDT_RETIRED_KEPT + 1) << "more records than SDT_RETIRED_KEPT plus the one open";
}
