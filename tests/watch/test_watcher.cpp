// SPDX-License-Identifier: Apache-2.0
// The watcher over a reader that the emulator's commands change: cards placed and taken away,
// the reader unplugged and plugged in again behind the same link.
#include "watch_fixture.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// In milliseconds. A silence of 200 ms spans about ten polls, enough for a wrongly repeated event
// to show.
constexpr int kPollMs = 20;

// Ties the watcher handle to a scope, so that it is closed even when an ASSERT leaves the test
// early. A null handle may be closed too.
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
    // EXPECT and not ASSERT, because ASSERT cannot leave a function that returns a value. After a
    // failure the caller goes on with whatever the record holds.
    EXPECT_EQ(SDT_WatcherNext(w, 5000, e.get()), ZZ_SW_SUCCESS);
    return *e;
}

// No further event within ms.
void quiet(ZZ_Watcher* w, int ms)
{
    auto e = std::make_unique<ZZ_WatchEvent>();
    // A passing call lasts the whole of ms, so these waits add up to most of a test's running
    // time. The result is kept in a variable so that the message can name the kind of event that
    // broke the silence.
    const int r = SDT_WatcherNext(w, ms, e.get());
    EXPECT_EQ(r, ZZ_ERR_TIMEOUT) << "unexpected event of kind " << e->kind;
}

std::vector<unsigned char> text(const ZZ_WatchEvent& e)
{
    return {e.text, e.text + e.textLen};
}

// What a placed event's card must say of a sample card, and its name and number fields.
struct SampleCard {
    // The two field members are indexes into the card's fields array, since the layouts keep name
    // and number in different places: a foreigner's card is checked by its English name and permit
    // number.
    int layout;
    int nameField;
    const char* name;
    int numberField;
    const char* number;
    const char* sex;
    int birthYear, birthMonth, birthDay;
};

// These values must agree with the card that the command "place resident" puts on the emulated
// reader. The same holds for the other two samples and their commands.
const SampleCard kResident{
    ZZ_CARD_RESIDENT, ZZ_FIELD_NAME, "李测试", ZZ_FIELD_ID_NUMBER, "99999919900101000X", "male", 1990, 1, 1};
const SampleCard kPermit{
    ZZ_CARD_PERMIT, ZZ_FIELD_NAME, "陈样本", ZZ_FIELD_PASS_NUMBER, "H99999999", "female", 1985, 12, 31};
const SampleCard kForeigner{ZZ_CARD_FOREIGNER,
                            ZZ_FIELD_ENGLISH_NAME,
                            "SAMPLE, TESTPERSON",
                            ZZ_FIELD_PERMIT_NUMBER,
                            "ZZZ999900000001",
                            "male",
                            1980,
                            7,
                            4};

// The event's card is the sample decoded from the very blocks the event carries.
void expectCard(const ZZ_WatchEvent& e, const SampleCard& x)
{
    const ZZ_Card& c = e.card;
    EXPECT_EQ(c.layout, x.layout);
    // ASSERT leaves only this helper; the calling test runs on.
    ASSERT_NE(c.layoutName, nullptr);
    EXPECT_GT(c.fieldCount, 0);
    EXPECT_STREQ(c.fields[x.nameField].value, x.name);
    EXPECT_STREQ(c.fields[x.numberField].value, x.number);
    const ZZ_CardField& sex = c.fields[ZZ_FIELD_SEX];
    ASSERT_NE(sex.nameEnglish, nullptr);
    EXPECT_STREQ(sex.nameEnglish, x.sex);
    const ZZ_CardField& birth = c.fields[ZZ_FIELD_BIRTH_DATE];
    EXPECT_EQ(birth.dateState, ZZ_DATE_VALID);
    EXPECT_EQ(std::vector<int>({birth.year, birth.month, birth.day}),
              std::vector<int>({x.birthYear, x.birthMonth, x.birthDay}));
    EXPECT_EQ(c.textLen, int(e.textLen));
    // The lengths must be equal before the comparison below, which reads photoLen bytes from both
    // sides.
    ASSERT_EQ(c.photoLen, int(e.photoLen));
    EXPECT_EQ(std::memcmp(c.photo, e.photo, e.photoLen), 0);
    EXPECT_EQ(c.fingerprintLen, int(e.fingerprintLen));
}

} // namespace

// One watcher lives through the whole story, so each step relies on the state the step before it
// left behind, in the emulator as well as in the watcher.
TEST_F(WatchFixture, EventsFollowTheFieldAndTheReaderThroughUnplugAndPlug)
{
    Watcher watch(link);
    ASSERT_NE(watch.w, nullptr);
    quiet(watch.w, 200); // an empty field says nothing

    command("place resident");
    // Taken while this card is in the field: the emulator holds one card, and the next place
    // command changes what cardText returns.
    const std::vector<unsigned char> resident = cardText();
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), resident);
    EXPECT_EQ(e.photoLen, 1024u);
    EXPECT_EQ(e.fingerprintLen, 0u);
    expectCard(e, kResident);
    EXPECT_EQ(e.card.fingerprintRead, 0);
    quiet(watch.w, 200); // the card lying there is not read again

    command("remove");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);

    command("place permit");
    const std::vector<unsigned char> permit = cardText();
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), permit);
    expectCard(e, kPermit);

    command("unplug");
    // Unplugging with a card in the field gives two events in a fixed order: first the card is
    // gone, then the reader.
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READER_LOST);
    EXPECT_EQ(e.family, ZZ_FAMILY_SDT);
    // Either class will do, as the loss can show as a missing answer or as a broken line.
    const int cls = SDT_ResultClass(e.family, e.result);
    EXPECT_TRUE(cls == ZZ_CLASS_NO_REPLY || cls == ZZ_CLASS_LINE_LOST) << e.result;
    EXPECT_EQ(SDT_WatcherReader(watch.w, nullptr), nullptr);
    // The emulator keeps its card while unplugged. Left there, the permit would be reported after
    // the plug and break the silence expected below.
    command("remove");   // the card goes with the reader
    quiet(watch.w, 600); // reopening fails while the link is gone: reported once

    command("plug");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_READER_BACK);
    quiet(watch.w, 200);
    command("place foreigner");
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(text(e), cardText());
    expectCard(e, kForeigner);
    quiet(watch.w, 200);
    // Three cards were placed, so three base-message reads: the polls in between must search for
    // the card without reading it again.
    EXPECT_EQ(cardReads(), 3u) << "each card read once";
}

TEST_F(WatchFixture, AReaderNotThereYetIsLostFirstAndBackWhenItComes)
{
    // The fixture has already plugged the reader in, so the link has to go before the watcher
    // first tries to open it. The watcher is still created.
    command("unplug");
    Watcher watch(link);
    ASSERT_NE(watch.w, nullptr);
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READER_LOST);
    EXPECT_EQ(e.family, ZZ_FAMILY_OPEN);
    // For a failed open the result is the system's errno value; here the link does not exist.
    EXPECT_EQ(e.result, ENOENT);
    // Placed while the reader is away, so the card is already there when it returns. The reader's
    // event must still come before the card's.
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
    // Set before the card is placed; the other way round, a poll could read the card before the
    // fault is in force.
    command("fault read-fails"); // found and selected, but the read fails
    command("place resident");
    ZZ_WatchEvent e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_READ_FAILED);
    EXPECT_EQ(e.family, ZZ_FAMILY_SDT);
    EXPECT_EQ(e.result, 0x41);
    EXPECT_EQ(e.step, ZZ_READ_STEP_BLOCKS);
    EXPECT_EQ(e.textLen, 0u);
    // A null layoutName marks a record that holds no decoded card.
    EXPECT_EQ(e.card.layoutName, nullptr);
    quiet(watch.w, 200); // not tried again while it lies there
    command("clear");
    quiet(watch.w, 200); // nor once it could be read: it has to leave first
    command("remove");
    EXPECT_EQ(next(watch.w).kind, ZZ_EVENT_CARD_REMOVED);
    command("place resident");
    e = next(watch.w);
    EXPECT_EQ(e.kind, ZZ_EVENT_CARD_PLACED);
    EXPECT_EQ(e.fingerprintLen, 1024u) << "read with the fingerprint block";
    expectCard(e, kResident);
    EXPECT_EQ(e.card.fingerprintRead, 1);
    EXPECT_EQ(std::memcmp(e.card.fingerprint, e.fingerprint, e.fingerprintLen), 0);
}

TEST_F(WatchFixture, OnlyACardEventCarriesACard)
{
    Watcher watch(link);
    auto e = std::make_unique<ZZ_WatchEvent>();
    command("place permit");
    ASSERT_EQ(SDT_WatcherNext(watch.w, 5000, e.get()), ZZ_SW_SUCCESS);
    ASSERT_EQ(e->kind, ZZ_EVENT_CARD_PLACED);
    expectCard(*e, kPermit);
    // The same record, reused for the next event, keeps nothing of the holder.
    command("remove");
    ASSERT_EQ(SDT_WatcherNext(watch.w, 5000, e.get()), ZZ_SW_SUCCESS);
    ASSERT_EQ(e->kind, ZZ_EVENT_CARD_REMOVED);
    EXPECT_EQ(e->card.layoutName, nullptr);
    EXPECT_EQ(e->card.fieldCount, 0);
    EXPECT_STREQ(e->card.fields[ZZ_FIELD_NAME].value, "");
    EXPECT_EQ(e->card.photoLen, 0);
    std::vector<char> json(ZZ_CARD_JSON_MAX_SIZE);
    int len = 0;
    // With no card in the record there is nothing to write, and the call reports a parameter error
    // instead of giving empty JSON.
    EXPECT_EQ(SDT_CardToJson(&e->card, 0, json.data(), int(json.size()), &len), ZZ_TEXT_ERR_PARAM);
}

TEST_F(WatchFixture, TheReaderTakesOtherCommandsBetweenEvents)
{
    Watcher watch(link);
    void* reader = SDT_WatcherReader(watch.w, nullptr);
    ASSERT_NE(reader, nullptr);
    // One thread waits for events while this one sends commands to the same reader. Neither may
    // disturb the other: each command succeeds and no event appears.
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
        // Written by the other thread and read only after join, which orders the two accesses.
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
        // A timeout of -1 sets no limit, so only the other thread can end this wait.
        EXPECT_EQ(SDT_WatcherNext(watch.w, -1, e.get()), ZZ_ERR_CANCELLED) << (close ? "close" : "cancel");
        other.join();
        EXPECT_LT(msSince(endedAt), 500);
        // A cancelled watcher stays open and keeps answering "cancelled", while a closed one is no
        // longer a handle at all.
        EXPECT_EQ(SDT_WatcherNext(watch.w, 0, e.get()), close ? ZZ_ERR_HANDLE : ZZ_ERR_CANCELLED);
        if (close) {
            EXPECT_EQ(SDT_WatcherReader(watch.w, nullptr), nullptr);
            // Already closed by the thread, so the destructor gets null and does not close it a
            // second time.
            watch.w = nullptr;
        }
    }
}

TEST(Watcher, RefusesWhatIsNoWatcher)
{
    EXPECT_EQ(SDT_WatchSerial(nullptr, 115200, 20, 0), nullptr);
    EXPECT_EQ(SDT_WatchSerial("", 115200, 20, 0), nullptr);
    ZZ_WatchEvent* none = nullptr;
    // With both arguments null, the handle is the error reported.
    EXPECT_EQ(SDT_WatcherNext(nullptr, 0, none), ZZ_ERR_HANDLE);
    EXPECT_EQ(SDT_WatcherReader(nullptr, nullptr), nullptr);
    SDT_WatcherCancel(nullptr);
    SDT_WatcherClose(nullptr);
}
