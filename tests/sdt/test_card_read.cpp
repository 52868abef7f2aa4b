// SPDX-License-Identifier: Apache-2.0
// Card search, selection and the block reads: raw, split into blocks, and into files.
#include "sdt/commhelper.h"
#include "sdt_reader_fixture.h"

namespace {

// Gives n repeatable bytes, each 13 more than the one before, modulo 256. As 13 is odd, values
// repeat only after 256 bytes, so a block copied from a slightly wrong offset will not compare
// equal. The sequence does contain the sentinel 0xEE: with seed 1 it is byte 97, since 1 + 97 * 13
// = 1262 = 4 * 256 + 238.
Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 13);
    return b;
}

// The first argument is taken by value, so appending to it leaves the caller's bytes alone.
Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A text field as the card holds it: UCS-2 little-endian, space-padded to its width.
Bytes ucs2Field(const std::u16string& s, size_t bytes)
{
    // Padding is added in whole units of 20 00, so the width must be even. An empty string with a
    // width of 4 gives two spaces, and text longer than the width is not cut.
    Bytes out;
    for (char16_t u : s) {
        out.push_back(uint8_t(u));
        out.push_back(uint8_t(u >> 8));
    }
    while (out.size() < bytes) {
        out.push_back(' ');
        out.push_back(0);
    }
    return out;
}

// Returns void because ASSERT_NE needs that; a failed open leaves only this helper, not the
// calling test. The content goes through fputs and therefore ends at its first NUL.
void writeFile(const std::string& path, const std::string& content)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(content.c_str(), f);
    std::fclose(f);
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class CardRead : public SdtReader {};

// Walks the reader through its states in order: empty field, card present but not selected, card
// selected. A read is tried in the middle state to show that insertion alone is not enough.
TEST_F(CardRead, SearchAndSelectionFollowTheField)
{
    Outputs o;
    EXPECT_EQ(SDT_StartFindIDCard(handle, o.b(0)), zzemu::kSwFindFailed);
    EXPECT_EQ(SDT_SelectIDCard(handle, o.b(0)), zzemu::kSwSelectFailed);

    insert(sampleCard("resident.card"));
    EXPECT_EQ(SDT_ReadBaseMsg(handle, o.b(1), o.l(0), o.b(2), o.l(1)), zzemu::kSwReadFailed)
        << "the reader reads only a selected card";
    EXPECT_EQ(SDT_StartFindIDCard(handle, o.b(0)), ZZ_SW_CARD_FOUND);
    EXPECT_EQ(SDT_SelectIDCard(handle, o.b(0)), ZZ_SW_SUCCESS);
    // This must come before the calls below, which do write to the buffers. It also covers the
    // refused read above, which was given buffers and lengths.
    EXPECT_TRUE(o.untouched()) << "search and selection drop the reader's answer data";

    // The operations underneath do copy it.
    EXPECT_EQ(CCommHelper::SDT_SelectIDCard(handle, o.b(3), 0), ZZ_SW_SUCCESS);
    // Counts bytes that differ from the sentinel, so it shows eight bytes of answer data arriving
    // in the buffer.
    EXPECT_EQ(o.written(3), 8u);
    // The same outputs that the refused read left alone are now filled, as the card is still
    // selected.
    EXPECT_EQ(SDT_ReadBaseMsg(handle, o.b(1), o.l(0), o.b(2), o.l(1)), ZZ_SW_SUCCESS);
}

// A search answered with 0x90, success for other commands, is passed back as 0x90 and not turned
// into the card-found status 0x9F. Callers of the search must therefore compare with
// ZZ_SW_CARD_FOUND. The same call shows that the output pointer may be null.
TEST_F(CardRead, OnlyCardFoundMeansFound)
{
    zzemu::Fault f(zzemu::FaultKind::FailStatus);
    f.status = 0x90;
    emulator.pushFault(f);
    EXPECT_EQ(SDT_StartFindIDCard(handle, nullptr), 0x90);

    // The exports drop the data, so a longer answer keeps its status; the operations
    // underneath, which copy it to their 16-byte area, refuse it.
    const Bytes longer(SDT_SEARCH_AREA_SIZE + 1, 0x01);
    // One Outputs serves all four calls, since none of them may write. A crafted reply is good for
    // one command, so each call gets its own.
    Outputs o;
    answerNext(0x9F, longer);
    EXPECT_EQ(SDT_StartFindIDCard(handle, o.b(0)), ZZ_SW_CARD_FOUND);
    answerNext(0x90, longer);
    EXPECT_EQ(SDT_SelectIDCard(handle, o.b(0)), ZZ_SW_SUCCESS);
    answerNext(0x9F, longer);
    EXPECT_EQ(CCommHelper::SDT_StartFindIDCard(handle, o.b(1), 0), ZZ_ERR_REPLY_LAYOUT);
    answerNext(0x90, longer);
    EXPECT_EQ(CCommHelper::SDT_SelectIDCard(handle, o.b(1), 0), ZZ_ERR_REPLY_LAYOUT);
    EXPECT_TRUE(o.untouched());
}

// Reads the three sample cards through the library and checks them twice: whole blocks against the
// emulator's card, then single fields against literal text at fixed offsets. The second check is
// needed because a misplaced field in the card itself would pass the first.
TEST_F(CardRead, SampleCardsCarryTheirLayouts)
{
    // Offset and width are in bytes, two per character. The resident name has three characters in
    // a 30-byte field, so it is compared as 6 bytes of text and 24 bytes of padding.
    struct Probe {
        size_t offset, bytes;
        std::u16string value;
    };
    // The layouts reuse the same bytes differently: offset 30 is a field of its own for the
    // resident and permit cards but lies inside the 120-byte first field of the foreigner card.
    // Probes must therefore stay with their own file.
    struct Case {
        const char* file;
        char16_t cardType;
        size_t fingerprintLen;
        std::vector<Probe> probes;
    } cases[] = {
        {"resident.card",
         u' ',
         1024,
         {{0, 30, u"李测试"},
          {30, 2, u"1"},
          {32, 4, u"01"},
          {36, 16, u"19900101"},
          {52, 70, u"示例省样本市演示区测试路1号"},
          {122, 36, u"99999919900101000X"},
          {158, 30, u"样本市公安局演示分局"},
          {188, 16, u"20200101"},
          {204, 16, u"20400101"}}},
        {"permit.card",
         u'J',
         0,
         {{0, 30, u"陈样本"},
          {30, 2, u"2"},
          {32, 4, u""},
          {36, 16, u"19851231"},
          {122, 36, u"99999919851231000X"},
          {204, 16, u"20260601"},
          {220, 18, u"H99999999"},
          {238, 4, u"01"}}},
        {"foreigner.card",
         u'I',
         0,
         {{0, 120, u"SAMPLE, TESTPERSON"},
          {120, 2, u"1"},
          {122, 30, u"ZZZ999900000001"},
          {152, 6, u"ZZZ"},
          {158, 30, u"样本测试"},
          {188, 16, u"20230315"},
          {204, 16, u"20330315"},
          {220, 16, u"19800704"},
          {236, 4, u"01"},
          {240, 8, u"9999"}}},
    };
    for (const Case& c : cases) {
        // Inserting the next card replaces the previous one and marks it selected, so no search or
        // selection is needed before the read.
        insertSelected(c.file);
        Outputs o;
        ASSERT_EQ(SDT_ReadBaseFPMsg(handle, o.b(0), o.l(0), o.b(1), o.l(1), o.b(2), o.l(2)), ZZ_SW_SUCCESS) << c.file;
        EXPECT_EQ(*o.l(0), 256u) << c.file;
        EXPECT_EQ(*o.l(1), 1024u) << c.file;
        // A card without a fingerprint still reads successfully and reports length 0; the
        // comparison of that block below is then between two empty ranges.
        EXPECT_EQ(*o.l(2), c.fingerprintLen) << c.file;
        const zzemu::CardModel card = cardInField();
        EXPECT_EQ(Bytes(o.b(0), o.b(0) + 256), card.text) << c.file;
        EXPECT_EQ(Bytes(o.b(1), o.b(1) + 1024), card.photo) << c.file;
        EXPECT_EQ(Bytes(o.b(2), o.b(2) + c.fingerprintLen), card.fingerprint) << c.file;
        for (const Probe& p : c.probes)
            EXPECT_EQ(Bytes(o.b(0) + p.offset, o.b(0) + p.offset + p.bytes), ucs2Field(p.value, p.bytes))
                << c.file << " at " << p.offset;
        // The card type is the unit at bytes 248 and 249, and is a space for the resident card.
        EXPECT_EQ(Bytes(o.b(0) + 248, o.b(0) + 250), ucs2Field(std::u16string(1, c.cardType), 2)) << c.file;
    }
}

// Reply data opens with a row of two-byte lengths, high byte first: two for the plain read, three
// with a fingerprint. The blocks follow without gaps, so 01 00 04 00 means 256 bytes of text and
// then 1024 of photo. The cases sit on both sides of each limit: 4 + 2044 bytes fill the 2048-byte
// area and 4 + 2045 do not; 6 + 4090 fill the 4096-byte area and 6 + 4091 do not.
TEST_F(CardRead, BaseMessageIsSplitByItsLengths)
{
    // Data too short to hold the length row counts as success with zero lengths, not as a bad
    // layout. The case with a 2049-byte block has all its data and fits the area, so the limit on
    // a single block is what refuses it. Entries omitted from lens are zero, and refused cases do
    // not use them.
    struct Case {
        const char* what;
        bool withFingerprint;
        Bytes data;
        int result;
        unsigned lens[3];
    } cases[] = {
        {"text and photo", false, concat(hexBytes("01 00 04 00"), pattern(1280)), 0x90, {256, 1024}},
        {"no photo", false, concat(hexBytes("01 00 00 00"), pattern(256)), 0x90, {256, 0}},
        {"empty data", false, {}, 0x90, {0, 0}},
        {"fewer bytes than the length row", false, hexBytes("00"), 0x90, {0, 0}},
        {"lengths past the data", false, concat(hexBytes("01 00 04 00"), pattern(1279)), ZZ_ERR_REPLY_LAYOUT, {}},
        {"longer than the 2048-byte area",
         false,
         concat(hexBytes("07 FD 00 00"), pattern(2045)),
         ZZ_ERR_REPLY_LAYOUT,
         {}},
        {"fills the 2048-byte area", false, concat(hexBytes("07 FC 00 00"), pattern(2044)), 0x90, {2044, 0}},
        {"fingerprint absent", true, concat(hexBytes("01 00 04 00 00 00"), pattern(1280)), 0x90, {256, 1024, 0}},
        {"fingerprint present", true, concat(hexBytes("01 00 04 00 04 00"), pattern(2304)), 0x90, {256, 1024, 1024}},
        {"empty data with fingerprint", true, {}, 0x90, {0, 0, 0}},
        {"fingerprint past the data",
         true,
         concat(hexBytes("00 00 00 00 00 10"), pattern(15)),
         ZZ_ERR_REPLY_LAYOUT,
         {}},
        {"block over ZZ_BLOCK_MAX_SIZE",
         true,
         concat(hexBytes("08 01 00 00 00 00"), pattern(2049)),
         ZZ_ERR_REPLY_LAYOUT,
         {}},
        {"fills the 4096-byte area", true, concat(hexBytes("00 00 08 00 07 FA"), pattern(4090)), 0x90, {0, 2048, 2042}},
        {"longer than the 4096-byte area",
         true,
         concat(hexBytes("00 00 08 00 07 FB"), pattern(4091)),
         ZZ_ERR_REPLY_LAYOUT,
         {}},
    };
    for (const Case& c : cases) {
        // The reply has to be queued before the command is sent. No card is inserted in this test,
        // as the crafted reply stands in for the reader's answer.
        answerNext(0x90, c.data);
        Outputs o;
        const int r = c.withFingerprint ? SDT_ReadBaseFPMsg(handle, o.b(0), o.l(0), o.b(1), o.l(1), o.b(2), o.l(2))
                                        : SDT_ReadBaseMsg(handle, o.b(0), o.l(0), o.b(1), o.l(1));
        ASSERT_EQ(r, c.result) << c.what;
        if (r != ZZ_SW_SUCCESS) {
            // A refused reply must leave lengths as well as buffers alone, so the whole layout has
            // to be checked before the first block is copied out.
            EXPECT_TRUE(o.untouched()) << c.what;
            continue;
        }
        // Expected blocks start right after the length row. For text and photo that is bytes 4 to
        // 259 and then 260 to 1283.
        size_t at = c.withFingerprint ? 6 : 4;
        for (int i = 0; i < (c.withFingerprint ? 3 : 2); ++i) {
            EXPECT_EQ(*o.l(i), c.lens[i]) << c.what << " block " << i;
            EXPECT_EQ(Bytes(o.b(i), o.b(i) + c.lens[i]),
                      Bytes(c.data.begin() + long(at), c.data.begin() + long(at + c.lens[i])))
                << c.what << " block " << i;
            // The count can fall short of the block length, because a data byte equal to the
            // sentinel is not counted; hence at most, not equal.
            EXPECT_EQ(o.written(i) <= c.lens[i], true) << c.what << ": nothing written past block " << i;
            at += c.lens[i];
        }
    }
}

// The raw operations hand over the data unsplit, so the reported length includes the 6-byte length
// row: 6 + 256 + 1024 + 1024 = 2310.
TEST_F(CardRead, RawReadsReportTheDataLength)
{
    insertSelected();
    Outputs o;
    ASSERT_EQ(CCommHelper::SDT_ReadBaseFPMsgBuffer(handle, o.b(0), &o.rawLen, 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(o.rawLen, 6 + 256 + 1024 + 1024);
    EXPECT_EQ(Bytes(o.b(0), o.b(0) + 6), hexBytes("01 00 04 00 04 00"));

    ASSERT_EQ(CCommHelper::SDT_ReadCardManage(handle, o.b(1), 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(Bytes(o.b(1), o.b(1) + 8), hexBytes("01 02 00 00 00 00 00 00"));
    // A card with no such data is a success with length 0 and an untouched buffer, so the status
    // alone does not tell a caller that anything was read.
    ASSERT_EQ(CCommHelper::SDT_ReadNewAppMsg(handle, o.b(2), o.l(0), 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(*o.l(0), 0u);
    EXPECT_EQ(o.written(2), 0u);

    // Changes the card in place inside the emulator, which keeps it selected; inserting a new one
    // could need another selection.
    emulator.withReader([](zzemu::VirtualReader& r) { r.card.card.newApp = pattern(70); });
    ASSERT_EQ(CCommHelper::SDT_ReadNewAppMsg(handle, o.b(2), o.l(0), 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(*o.l(0), 70u);
    EXPECT_EQ(Bytes(o.b(2), o.b(2) + 70), pattern(70));

    // Both blocks are made one byte longer than the area, and both reads must refuse them whole
    // rather than cut them to fit.
    emulator.withReader([](zzemu::VirtualReader& r) {
        r.card.card.newApp = pattern(SDT_BLOCK_AREA_SIZE + 1);
        r.card.card.cardManage = pattern(SDT_BLOCK_AREA_SIZE + 1);
    });
    // The earlier buffers already hold data, so the check for no writes needs a new set.
    Outputs fresh;
    EXPECT_EQ(CCommHelper::SDT_ReadNewAppMsg(handle, fresh.b(0), fresh.l(0), 0), ZZ_ERR_REPLY_LAYOUT);
    EXPECT_EQ(CCommHelper::SDT_ReadCardManage(handle, fresh.b(1), 0), ZZ_ERR_REPLY_LAYOUT);
    EXPECT_TRUE(fresh.untouched());
}

// Compares file contents with the emulator's card, block by block, which would also reveal blocks
// swapped between paths.
TEST_F(CardRead, FileReadsWriteOneFilePerBlock)
{
    insertSelected();
    const zzemu::CardModel card = cardInField();
    Outputs o;
    ASSERT_EQ(CCommHelper::SDT_ReadBaseFPMsgToFile(handle, o.p(0), o.l(0), o.p(1), o.l(1), o.p(2), o.l(2), 0),
              ZZ_SW_SUCCESS);
    EXPECT_EQ(fileBytes(o.path(0)), card.text);
    EXPECT_EQ(fileBytes(o.path(1)), card.photo);
    EXPECT_EQ(fileBytes(o.path(2)), card.fingerprint);
    EXPECT_EQ(*o.l(2), 1024u);

    // A second set has its own directory, so files left by the first read cannot satisfy these
    // checks.
    Outputs m;
    ASSERT_EQ(CCommHelper::SDT_ReadBaseMsgToFile(handle, m.p(0), m.l(0), m.p(1), m.l(1), 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(fileBytes(m.path(0)), card.text);
    EXPECT_EQ(fileBytes(m.path(1)), card.photo);
}

// A block of length 0 must not have its file opened at all: opening it for writing would create
// the file, or truncate one that is already there. The existing photo file holding "keep" would
// show the latter.
TEST_F(CardRead, EmptyBlockCreatesNoFile)
{
    Outputs o;
    writeFile(o.path(1), "keep");
    answerNext(0x90, concat(hexBytes("01 00 00 00"), pattern(256)));
    ASSERT_EQ(CCommHelper::SDT_ReadBaseMsgToFile(handle, o.p(0), o.l(0), o.p(1), o.l(1), 0), ZZ_SW_SUCCESS);
    EXPECT_EQ(fileBytes(o.path(0)), pattern(256));
    EXPECT_EQ(*o.l(1), 0u);
    EXPECT_EQ(fileBytes(o.path(1)), Bytes({'k', 'e', 'e', 'p'})) << "an existing file is left alone";

    Outputs e;
    answerNext(0x90, {});
    ASSERT_EQ(CCommHelper::SDT_ReadBaseFPMsgToFile(handle, e.p(0), e.l(0), e.p(1), e.l(1), e.p(2), e.l(2), 0),
              ZZ_SW_SUCCESS);
    // Existence is tested directly because fileBytes returns the same empty result for a missing
    // file and an empty one.
    EXPECT_FALSE(fileExists(e.path(0)) || fileExists(e.path(1)) || fileExists(e.path(2)));
}

// Files are written in the order text, photo, fingerprint, and the first failure ends the call.
// Files already written stay on disk, so after SDT_ERR_FILE a caller may find some of the blocks
// there.
TEST_F(CardRead, FileThatCannotBeOpenedGivesOne)
{
    insertSelected();
    // An array rather than a literal, because the path parameters take a pointer to non-const
    // char.
    char missing[] = "/nonexistent-dir/zz/text.bin";
    Outputs o;
    EXPECT_EQ(CCommHelper::SDT_ReadBaseMsgToFile(handle, missing, o.l(0), o.p(1), o.l(1), 0), SDT_ERR_FILE);
    EXPECT_FALSE(fileExists(o.path(1))) << "the photo file is not written after the text file failed";

    Outputs f;
    EXPECT_EQ(CCommHelper::SDT_ReadBaseFPMsgToFile(handle, f.p(0), f.l(0), f.p(1), f.l(1), missing, f.l(2), 0),
              SDT_ERR_FILE);
    EXPECT_EQ(fileBytes(f.path(0)).size(), 256u);
    EXPECT_EQ(fileBytes(f.path(1)).size(), 1024u);
}

// The card is inserted but not selected, as the call does search, selection and read itself. A
// null fingerprint buffer chooses the read without fingerprint, and then the fingerprint length
// must stay untouched even though a pointer to it is passed.
TEST_F(CardRead, ReadCardInOneCall)
{
    insert(sampleCard("resident.card"));
    const zzemu::CardModel card = cardInField();
    for (bool withFingerprint : {false, true}) {
        Outputs o;
        // Starts at a value that is no step, so a call that failed to store one would be noticed.
        int step = -1;
        ASSERT_EQ(
            SDT_ReadCard(handle, o.b(0), o.l(0), o.b(1), o.l(1), withFingerprint ? o.b(2) : nullptr, o.l(2), &step),
            ZZ_SW_SUCCESS);
        EXPECT_EQ(step, ZZ_READ_STEP_BLOCKS);
        EXPECT_EQ(Bytes(o.b(0), o.b(0) + *o.l(0)), card.text);
        EXPECT_EQ(Bytes(o.b(1), o.b(1) + *o.l(1)), card.photo);
        if (withFingerprint)
            EXPECT_EQ(Bytes(o.b(2), o.b(2) + *o.l(2)), card.fingerprint);
        else
            EXPECT_EQ(o.written(2) + (*o.l(2) != Outputs::kLenFill), 0u) << "no fingerprint asked for";
    }
}

// Crafted replies are used up in command order: search, selection, read. Each case supplies
// exactly as many as the call will consume before it stops; a spare one would answer the first
// command of the next case. The field stays empty throughout, so the case without replies gets the
// emulator's own search failure.
TEST_F(CardRead, ReadCardSaysWhichStepFailed)
{
    // A search answered with 0x90 becomes ZZ_ERR_REPLY_LAYOUT here, unlike in SDT_StartFindIDCard,
    // which returns the status as it is. Passed on from this call, 0x90 would read as a complete
    // success.
    struct Case {
        const char* what;
        std::vector<std::pair<uint8_t, Bytes>> replies; // in place of the emulator's own
        int result, step;
    } cases[] = {
        {"empty field", {}, zzemu::kSwFindFailed, ZZ_READ_STEP_FIND},
        {"search answers plain success", {{0x90, {}}}, ZZ_ERR_REPLY_LAYOUT, ZZ_READ_STEP_FIND},
        {"selection refused", {{0x9F, {}}, {0x81, {}}}, 0x81, ZZ_READ_STEP_SELECT},
        {"read refused", {{0x9F, {}}, {0x90, {}}, {0x41, {}}}, 0x41, ZZ_READ_STEP_BLOCKS},
    };
    for (const Case& c : cases) {
        for (const auto& r : c.replies)
            answerNext(r.first, r.second);
        Outputs o;
        int step = -1;
        EXPECT_EQ(SDT_ReadCard(handle, o.b(0), o.l(0), o.b(1), o.l(1), o.b(2), o.l(2), &step), c.result) << c.what;
        EXPECT_EQ(step, c.step) << c.what;
        EXPECT_TRUE(o.untouched()) << c.what;
    }
    int step = -1;
    Outputs o;
    EXPECT_EQ(SDT_ReadCard(nullptr, o.b(0), o.l(0), o.b(1), o.l(1), nullptr, nullptr, &step), ZZ_ERR_HANDLE);
    // With a bad handle the step is still stored, as 0, so the caller does not see a stale value.
    EXPECT_EQ(step, 0);
    // Fails at the search on purpose, since a failing step is also a point where the step would be
    // reported.
    EXPECT_EQ(SDT_ReadCard(handle, o.b(0), o.l(0), o.b(1), o.l(1), nullptr, nullptr, nullptr), zzemu::kSwFindFailed)
        << "step may be NULL";
}
