// SPDX-License-Identifier: Apache-2.0
// The verification reads: fixed-width fields, the blocks of the check code with blocks,
// the field checks against the card, and replies that do not fit their layouts.
#include "sdt_reader_fixture.h"

#include <cstring>
#include <functional>

namespace {

// Byte i is 7i + 3 modulo 256 (3, 10, 17, ...). As 7 is odd, no value repeats within 256 bytes, so
// a field cut even one byte early or late compares unequal.
Bytes pattern(size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(i * 7 + 3);
    return b;
}

// The sixteen bytes all differ, so the echo compared in VirtualCardAnswersTheFieldChecks also
// proves their order.
unsigned char g_request[ZZ_VERIFY_REQUEST_SIZE] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Buffers 0 to 5 take the fixed fields in reply order; 6 and 7 take the two blocks, whose lengths
// go to l(0) and l(1).
int chkCodePF(void* h, Outputs& o)
{
    return SDT_ReadChkCodePF(h, g_request, o.c(0), o.b(1), o.b(2), o.b(3), o.b(4), o.b(5), o.b(6), o.l(0), o.b(7),
                             o.l(1));
}

// The buffer that receives each field, in reply order, and the field's size.
struct FieldOut {
    int buf;
    size_t size;
};

// Offsets are not listed but summed from the sizes, so `fields` must follow the reply without gaps
// and `reply` must be at least as long as their total. Each buffer needs room for one byte more
// than its field, since that byte must still hold the fill.
void expectFields(Outputs& o, const Bytes& reply, const std::vector<FieldOut>& fields, const char* what)
{
    size_t at = 0;
    for (const FieldOut& f : fields) {
        EXPECT_EQ(Bytes(o.b(f.buf), o.b(f.buf) + f.size),
                  Bytes(reply.begin() + long(at), reply.begin() + long(at + f.size)))
            << what << " field at " << at;
        EXPECT_EQ(o.bufs[size_t(f.buf)][f.size], Outputs::kFill) << what << ": nothing past the field at " << at;
        at += f.size;
    }
}

// These add up to 246 bytes, the shortest reply the check code read accepts.
const std::vector<FieldOut> kChkFields = {{0, 22}, {1, 16}, {2, 32}, {3, 112}, {4, 64}};
// These add up to 278 bytes; the row of block lengths starts right after them.
const std::vector<FieldOut> kChkPFFields = {{0, 22}, {1, 16}, {2, 32}, {3, 112}, {4, 32}, {5, 64}};

} // namespace

class Verify : public SdtReader {};

TEST_F(Verify, FieldChecksRefuseTheOtherItemWithoutSending)
{
    Outputs o;
    // Sized for the longer of the two values, so one buffer serves both calls.
    unsigned char value[ZZ_BIRTHDATE_VALUE_SIZE] = {0};
    EXPECT_EQ(SDT_CheckGender(handle, g_request, ZZ_ITEM_BIRTHDATE, value, o.c(0), o.b(1), o.b(2), o.b(3)),
              ZZ_ERR_ITEM);
    EXPECT_EQ(SDT_CheckBirthdate(handle, g_request, ZZ_ITEM_GENDER, value, o.c(0), o.b(1), o.b(2), o.b(3)),
              ZZ_ERR_ITEM);
    EXPECT_EQ(SDT_CheckGender(handle, g_request, 0, value, o.c(0), o.b(1), o.b(2), o.b(3)), ZZ_ERR_ITEM);
    EXPECT_TRUE(o.untouched());
    // No frame reached the emulator, so the item is checked before anything is sent.
    EXPECT_TRUE(emulator.frames().empty());
}

TEST_F(Verify, FixedLayoutsAreCutIntoTheirFields)
{
    // Replies longer than their layout are taken up to its end.
    Bytes chk = pattern(246 + 10);
    answerNext(0x90, chk);
    Outputs a;
    ASSERT_EQ(SDT_ReadChkCode(handle, g_request, a.c(0), a.b(1), a.b(2), a.b(3), a.b(4)), ZZ_SW_SUCCESS);
    expectFields(a, chk, kChkFields, "check code");

    // 22 + 19 + 1 + 64 = 106. The 19 are the 16 request bytes, the item and the 2-byte value; for
    // the birth date the value has 16 bytes, which makes 33 and a total of 120.
    Bytes gender = pattern(106);
    answerNext(0x90, gender);
    Outputs g;
    unsigned char sex[2] = {'1', 0};
    ASSERT_EQ(SDT_CheckGender(handle, g_request, ZZ_ITEM_GENDER, sex, g.c(0), g.b(1), g.b(2), g.b(3)), 0x90);
    expectFields(g, gender, {{0, 22}, {1, 19}, {2, 1}, {3, 64}}, "gender");

    Bytes birth = pattern(120);
    answerNext(0x90, birth);
    Outputs b;
    unsigned char date[16] = {0};
    ASSERT_EQ(SDT_CheckBirthdate(handle, g_request, ZZ_ITEM_BIRTHDATE, date, b.c(0), b.b(1), b.b(2), b.b(3)), 0x90);
    expectFields(b, birth, {{0, 22}, {1, 33}, {2, 1}, {3, 64}}, "birth date");
}

TEST_F(Verify, CheckCodeBlocksFollowTheirLengths)
{
    Bytes fixed = pattern(278);
    // Two big-endian 16-bit lengths: "01 00 00 10" is 0x0100 = 256 for block A and 0x0010 = 16 for
    // block B. 2048 is accepted here, while 2049 is refused in the layout test below.
    struct Case {
        const char* lengths;
        size_t a, b;
    } cases[] = {{"00 00 00 00", 0, 0}, {"01 00 00 10", 256, 16}, {"00 00 08 00", 0, 2048}};
    for (const Case& c : cases) {
        Bytes reply = fixed;
        Bytes len = hexBytes(c.lengths);
        reply.insert(reply.end(), len.begin(), len.end());
        Bytes blocks = pattern(c.a + c.b);
        reply.insert(reply.end(), blocks.begin(), blocks.end());
        answerNext(0x90, reply);
        Outputs o;
        ASSERT_EQ(chkCodePF(handle, o), ZZ_SW_SUCCESS) << c.lengths;
        expectFields(o, reply, kChkPFFields, c.lengths);
        EXPECT_EQ(*o.l(0), c.a);
        EXPECT_EQ(*o.l(1), c.b);
        // The blocks start at 282, after 278 fixed bytes and 4 length bytes, and B follows A
        // directly. With a length of 0 both sides are empty.
        EXPECT_EQ(Bytes(o.b(6), o.b(6) + c.a), Bytes(reply.begin() + 282, reply.begin() + long(282 + c.a)));
        EXPECT_EQ(Bytes(o.b(7), o.b(7) + c.b), Bytes(reply.begin() + long(282 + c.a), reply.end()));
        EXPECT_EQ(o.written(6) <= c.a && o.written(7) <= c.b, true) << "nothing past the blocks";
    }
}

TEST_F(Verify, RepliesThatDoNotFitTheirLayoutAreRefusedWhole)
{
    unsigned char value[16] = {0};
    using Call = std::function<int(Outputs&)>;
    const Call chk = [&](Outputs& o) {
        return SDT_ReadChkCode(handle, g_request, o.c(0), o.b(1), o.b(2), o.b(3), o.b(4));
    };
    const Call pf = [&](Outputs& o) { return chkCodePF(handle, o); };
    const Call gender = [&](Outputs& o) {
        return SDT_CheckGender(handle, g_request, ZZ_ITEM_GENDER, value, o.c(0), o.b(1), o.b(2), o.b(3));
    };
    const Call birth = [&](Outputs& o) {
        return SDT_CheckBirthdate(handle, g_request, ZZ_ITEM_BIRTHDATE, value, o.c(0), o.b(1), o.b(2), o.b(3));
    };
    // Lets the lengths claim something other than the `blockBytes` that really follow.
    auto pfWith = [](const char* lengths, size_t blockBytes) {
        Bytes r = pattern(278);
        Bytes l = hexBytes(lengths);
        r.insert(r.end(), l.begin(), l.end());
        r.resize(r.size() + blockBytes, 0x44);
        return r;
    };
    // Each reply breaks one rule. Three length bytes make 281 where 282 are needed; "00 10 00 10"
    // claims 16 + 16 = 32 bytes but 31 follow; "08 01" claims 2049 and all of them are there, so
    // only the size limit can refuse it.
    struct Case {
        const char* what;
        const Call* call;
        Bytes reply;
    } cases[] = {
        {"check code one byte short", &chk, pattern(245)},
        {"check code empty", &chk, {}},
        {"blocks one byte short of the length row", &pf, pfWith("00 00 00", 0)},
        {"block A past the data", &pf, pfWith("01 00 00 00", 255)},
        {"block B past the data", &pf, pfWith("00 10 00 10", 31)},
        {"block over ZZ_BLOCK_MAX_SIZE", &pf, pfWith("08 01 00 00", 2049)},
        {"gender one byte short", &gender, pattern(105)},
        {"birth date one byte short", &birth, pattern(119)},
    };
    for (const Case& c : cases) {
        answerNext(0x90, c.reply);
        Outputs o;
        EXPECT_EQ((*c.call)(o), ZZ_ERR_REPLY_LAYOUT) << c.what;
        // Even the fields that did arrive complete are not handed out: the layout has to be
        // checked before the first copy.
        EXPECT_TRUE(o.untouched()) << c.what;
    }
}

TEST_F(Verify, VirtualCardAnswersTheFieldChecks)
{
    insertSelected("resident.card");
    const zzemu::CardModel card = cardInField();
    Bytes sex = card.field("sex");
    Bytes birth = card.field("birth");
    // The calls take a bare pointer without a length, so a sample value of another size has to
    // stop the test here.
    ASSERT_EQ(sex.size(), size_t(ZZ_GENDER_VALUE_SIZE));
    ASSERT_EQ(birth.size(), size_t(ZZ_BIRTHDATE_VALUE_SIZE));
    Bytes otherSex = {'2', 0};

    // The two zero-match rows rely on the sample card's sex not being '2' and its birth date not
    // being all zeros.
    struct Case {
        bool gender;
        Bytes value;
        uint8_t match;
    } cases[] = {{true, sex, 1}, {true, otherSex, 0}, {false, birth, 1}, {false, Bytes(16, 0), 0}};
    for (const Case& c : cases) {
        Outputs o;
        Bytes value = c.value;
        const int r =
            c.gender ? SDT_CheckGender(handle, g_request, ZZ_ITEM_GENDER, value.data(), o.c(0), o.b(1), o.b(2), o.b(3))
                     : SDT_CheckBirthdate(handle, g_request, ZZ_ITEM_BIRTHDATE, value.data(), o.c(0), o.b(1), o.b(2),
                                          o.b(3));
        // A value that differs from the card's is still a successful call; only the match byte in
        // buffer 2 tells the two apart.
        ASSERT_EQ(r, ZZ_SW_SUCCESS);
        // 18 characters of number padded with 4 spaces fill all 22 bytes, hence the explicit
        // length: the field itself holds no terminator.
        EXPECT_EQ(std::string(o.c(0), 22), "99999919900101000X    ");
        Bytes sent(g_request, g_request + 16);
        sent.push_back(c.gender ? ZZ_ITEM_GENDER : ZZ_ITEM_BIRTHDATE);
        sent.insert(sent.end(), value.begin(), value.end());
        EXPECT_EQ(Bytes(o.b(1), o.b(1) + sent.size()), sent) << "field 2 echoes the request data";
        EXPECT_EQ(o.bufs[2][0], c.match);
    }

    // Here the blocks come from the card model: A has the photo's length and B is the fingerprint,
    // which is compared byte for byte.
    Outputs pf;
    ASSERT_EQ(chkCodePF(handle, pf), ZZ_SW_SUCCESS);
    EXPECT_EQ(*pf.l(0), card.photo.size());
    EXPECT_EQ(*pf.l(1), card.fingerprint.size());
    EXPECT_EQ(Bytes(pf.b(7), pf.b(7) + card.fingerprint.size()), card.fingerprint);
}
