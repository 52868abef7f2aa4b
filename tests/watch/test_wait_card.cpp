// SPDX-License-Identifier: Apache-2.0
// Waiting for a card on one reader handle, and cancelling the wait from another thread.
#include "watch_fixture.h"

#include <thread>

using Clock = std::chrono::steady_clock;

class WaitForCard : public WatchFixture {
protected:
    void SetUp() override
    {
        WatchFixture::SetUp();
        reader = SDT_OpenDevice2(nullptr, link.c_str(), 115200);
        ASSERT_NE(reader, nullptr);
    }
    void TearDown() override { SDT_CloseDevice(reader); }
    void* reader = nullptr;
};

TEST_F(WaitForCard, EndsWithTheCardTheTimeOrTheReadersFailure)
{
    struct Case {
        const char* setup; // control command before the wait ("" none)
        int timeoutMs;
        int expected;
        long atLeastMs;
    } cases[] = {
        {"place resident", 2000, ZZ_SW_CARD_FOUND, 0},
        {"place none", 300, ZZ_ERR_TIMEOUT, 300},
        {"place none", 0, ZZ_ERR_TIMEOUT, 0},
        {"fault silence", 5000, ZZ_EXCHANGE_NO_REPLY, 0},
        {"fault fail-status=0x90", 5000, ZZ_ERR_REPLY_LAYOUT, 0}, // a search that names no card
        {"fault fail-status=0x24", 5000, 0x24, 0},                // a refusal is not "no card"
    };
    for (const Case& c : cases) {
        command("clear");
        command(c.setup);
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(SDT_WaitForCard(reader, c.timeoutMs, 20, nullptr), c.expected) << c.setup;
        EXPECT_GE(msSince(start), c.atLeastMs) << c.setup;
    }
    EXPECT_EQ(SDT_WaitForCard(nullptr, 100, 20, nullptr), ZZ_ERR_HANDLE);
}

TEST_F(WaitForCard, ACardPlacedDuringTheWaitEndsIt)
{
    std::thread placer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        command("place permit");
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(SDT_WaitForCard(reader, -1, 20, nullptr), ZZ_SW_CARD_FOUND);
    EXPECT_GE(msSince(start), 150);
    placer.join();
}

TEST_F(WaitForCard, ACancelFromAnotherThreadEndsItAtOnceAndForGood)
{
    ZZ_Cancel* cancel = SDT_CancelCreate();
    ASSERT_NE(cancel, nullptr);
    Clock::time_point cancelledAt;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cancelledAt = Clock::now();
        SDT_Cancel(cancel);
    });
    // A poll interval far longer than the test: only the cancellation can end the sleep.
    EXPECT_EQ(SDT_WaitForCard(reader, -1, 60000, cancel), ZZ_ERR_CANCELLED);
    canceller.join();
    EXPECT_LT(msSince(cancelledAt), 500);
    command("place resident");
    EXPECT_EQ(SDT_WaitForCard(reader, 1000, 20, cancel), ZZ_ERR_CANCELLED) << "a cancellation stays set";
    SDT_CancelDestroy(cancel);
    SDT_Cancel(nullptr);
    SDT_CancelDestroy(nullptr);
}
