// The watcher over a reader that the emulator's commands change: cards placed and taken away,
// the reader unplugged and plugged in again behind the same link.
#include "emulator_options.h"
#include "watch_fixture.h"

#include <cerrno>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPollMs = 20;

struct Watcher {
    explicit Watcher(const std::string& path, int flags = 0) : w(SDT_WatchSerial(path.c_str(), 115200, kPollMs, flags))
    {
    }
    ~Watcher() { SDT_WatcherClose(w); }
    ZZ_Watcher* w;
};

// The next event, failing the test when none comes within a few seconds.
ZZ_WatchEvent next(ZZ_Watcher* w)
{
    auto e = std::make_unique<ZZ_WatchEvent>();
    e->kind = 0;
    EXPECT_EQ(SDT_WatcherNext(w, 5000, e.get()), ZZ_SW_SUCCESS);
    return *e;
}

// No further event within ms.
void quiet(ZZ_Watcher* w, int ms)
{
    auto e = std::make_unique<ZZ_WatchEvent>();
    const int r = SDT_WatcherNext(w, ms, e.get());
    EXPECT_EQ(r, ZZ_ERR_TIMEOUT) << "unexpected event of kind " << e->kind;
}

std::vector<unsigned char> text(const ZZ_WatchEvent& e) { return {e.text, e.text + e.textLen}; }

} // namespace

TEST_F(WatchFixture, EventsFollowTheFieldAndTheReaderThroughUnplugAndPlug)
{
    Watcher watch(link);
    ASSERT_NE(watch.w, nullptr);
    quiet(watch.w, 200); // an empty field says nothing

    command("place resident");
    const std::vector<unsigned char> resident = cardText();
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), resident);
    EXPECT_EQ(e.photoLen, 1024u);
    EXPECT_EQ(e.fingerprintLen, 0u);
    quiet(watch.w, 200); // the card lying there is not read again

    command("remove");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);

    command("place permit");
    const std::vector<unsigned char> permit = cardText();
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), permit);

    command("unplug");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READER_LOST);
    EXPECT_EQ(e.family, ZZ_FAMILY_SDT);
    const int cls = SDT_ResultClass(e.family, e.result);
    EXPECT_TRUE(cls == ZZ_CLASS_NO_REPLY || cls == ZZ_CLASS_LINE_LOST) << e.result;
    EXPECT_EQ(SDT_WatcherReader(watch.w, nullptr), nullptr);
    command("remove"); // the card goes with the reader
    quiet(watch.w, 600); // reopening fails while the link is gone: reported once

    command("plug");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_READER_BACK);
    quiet(watch.w, 200);
    command("place foreigner");
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), cardText());
    quiet(watch.w, 200);
    EXPECT_EQ(cardReads(), 3u) << "each card read once";
}

TEST_F(WatchFixture, AReaderNotThereYetIsLostFirstAndBackWhenItComes)
{
    command("unplug");
    Watcher watch(link);
    ASSERT_NE(watch.w, nullptr);
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READER_LOST);
    EXPECT_EQ(e.family, ZZ_FAMILY_OPEN);
    EXPECT_EQ(e.result, ENOENT);
    command("place resident");
    command("plug");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_READER_BACK);
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), cardText());
}

TEST_F(WatchFixture, ACardThatCannotBeReadIsReportedOnceWithTheFailingStep)
{
    Watcher watch(link, ZZ_WATCH_FINGERPRINT);
    quiet(watch.w, 100);
    zzemu::Fault readFails(zzemu::FaultKind::FailStatus);
    readFails.status = 0x41;
    emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan& plan) {
        std::string error;
        ASSERT_TRUE(zzemu::insertCard("resident", r, error)) << error;
        plan.push(zzemu::FaultKind::None); // the search
        plan.push(zzemu::FaultKind::None); // the selection
        plan.push(readFails);
    });
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READ_FAILED);
    EXPECT_EQ(e.result, 0x41);
    EXPECT_EQ(e.step, ZZ_READ_STEP_BLOCKS);
    quiet(watch.w, 200); // not tried again while it lies there
    command("remove");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);
    command("place resident");
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(e.fingerprintLen, 1024u) << "read with the fingerprint block";
}

TEST_F(WatchFixture, TheReaderTakesOtherCommandsBetweenEvents)
{
    Watcher watch(link);
    void* reader = SDT_WatcherReader(watch.w, nullptr);
    ASSERT_NE(reader, nullptr);
    std::thread polling([&] { quiet(watch.w, 500); });
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(SDT_GetSAMStatus(reader), ZZ_SW_SUCCESS);
    polling.join();
}

TEST_F(WatchFixture, CancelAndCloseFromAnotherThreadEndABlockedNext)
{
    for (bool close : {false, true}) {
        Watcher watch(link);
        ASSERT_NE(watch.w, nullptr);
        Clock::time_point endedAt;
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            endedAt = Clock::now();
            if (close) {
                SDT_WatcherClose(watch.w);
            } else {
                SDT_WatcherCancel(watch.w);
            }
        });
        auto e = std::make_unique<ZZ_WatchEvent>();
        EXPECT_EQ(SDT_WatcherNext(watch.w, -1, e.get()), ZZ_ERR_CANCELLED) << (close ? "close" : "cancel");
        other.join();
        EXPECT_LT(msSince(endedAt), 500);
        EXPECT_EQ(SDT_WatcherNext(watch.w, 0, e.get()), close ? ZZ_ERR_HANDLE : ZZ_ERR_CANCELLED);
        if (close) {
            EXPECT_EQ(SDT_WatcherReader(watch.w, nullptr), nullptr);
            watch.w = nullptr;
        }
    }
}

TEST(Watcher, RefusesWhatIsNoWatcher)
{
    EXPECT_EQ(SDT_WatchSerial(nullptr, 115200, 20, 0), nullptr);
    EXPECT_EQ(SDT_WatchSerial("", 115200, 20, 0), nullptr);
    ZZ_WatchEvent* none = nullptr;
    EXPECT_EQ(SDT_WatcherNext(nullptr, 0, none), ZZ_ERR_HANDLE);
    EXPECT_EQ(SDT_WatcherReader(nullptr, nullptr), nullptr);
    SDT_WatcherCancel(nullptr);
    SDT_WatcherClose(nullptr);
}
