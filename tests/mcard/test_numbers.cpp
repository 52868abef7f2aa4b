// SPDX-License-Identifier: Apache-2.0
// Serial numbers and codes of identity and bank cards, as text.
#include "mcard_fixture.h"

#include <cstring>
#include <string>

// Checks the commands that return numbers as text. The identity-card calls write two hex
// characters per reply byte and no terminator, so the caller has to know the length. The bank-card
// call takes a capacity, clears that many characters first and returns the number of digits.
// Buffers are filled with '#' beforehand, so a character written too far, or one not cleared, can
// be seen.
class Numbers : public CardModule {};

TEST_F(Numbers, IdentityCardSerialAsText)
{
    char text[20];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(VYMF_ReadIDCardSnr(handle, text), ZZ_MF_OK);
    EXPECT_EQ(std::string(text, 17), "0123456789ABCDEF#") << "16 characters, no terminator";

    changeModule([](zzemu::IcModule& m) { m.idCard.present = false; });
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(VYMF_ReadIDCardSnr(handle, text), -zzemu::kIcNoCard);
    EXPECT_EQ(text[0], '#');
}

TEST_F(Numbers, IdentityCardCodeAsText)
{
    // One character more than the documented size, to hold the marker behind the longest code.
    char text[ZZ_MF_DNCODE_TEXT_SIZE + 1];
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(VYMF_ReadIDCardDNCode(handle, text), ZZ_MF_OK);
    EXPECT_EQ(std::string(text, 21), "5D2A0091C47E103308FA#");

    // The longest code one reply can carry fills the documented buffer exactly.
    changeModule([](zzemu::IcModule& m) { m.idCard.dnCode = Bytes(254, 0xA5); });
    std::memset(text, '#', sizeof text);
    ASSERT_EQ(VYMF_ReadIDCardDNCode(handle, text), ZZ_MF_OK);
    std::string longest;
    for (int i = 0; i < 254; ++i)
        longest += "A5";
    // 254 bytes give 508 characters. The assertion ties the constant to that length before the
    // buffer is compared with it.
    ASSERT_EQ(longest.size(), size_t(ZZ_MF_DNCODE_TEXT_SIZE));
    EXPECT_EQ(std::string(text, ZZ_MF_DNCODE_TEXT_SIZE), longest);
    EXPECT_EQ(text[ZZ_MF_DNCODE_TEXT_SIZE], '#');

    changeModule([](zzemu::IcModule& m) { m.idCard.dnCode.clear(); });
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(VYMF_ReadIDCardDNCode(handle, text), ZZ_MF_OK);
    EXPECT_EQ(text[0], '#') << "an empty code writes no characters";
}

TEST_F(Numbers, BankCardNumber)
{
    const std::string number = module().bankCardNumber; // 19 digits
    // With 19 digits, a capacity of 32 leaves 13 zeros behind them, while 18 is one too few: the
    // call is refused, yet the buffer has been cleared.
    struct Case {
        int capacity;
        int result;
        std::string digits; // the whole buffer afterwards
    } cases[] = {
        {32, 19, number + std::string(13, '\0')},
        {19, 19, number}, // exactly full: not terminated
        {18, ZZ_MF_ERR_ARG, std::string(18, '\0')},
    };
    for (const Case& c : cases) {
        std::string buf(size_t(c.capacity) + 1, '#');
        EXPECT_EQ(VYMF_ReadBankCardNum(handle, &buf[0], c.capacity), c.result) << c.capacity;
        EXPECT_EQ(buf.substr(0, size_t(c.capacity)), c.digits) << c.capacity;
        EXPECT_EQ(buf[size_t(c.capacity)], '#') << c.capacity << ": nothing past the capacity";
    }
}

TEST_F(Numbers, BankCardRepliesThatDoNotHoldTheDigits)
{
    // The first data byte announces the digit count and the digits follow two to a byte. 0x13
    // announces 19, which need 10 bytes, but 3 follow. 0x03 with 0x12 0x3F gives 123, and the last
    // half byte is dropped.
    struct Case {
        const char* what;
        Bytes data;
        int result;
        std::string digits;
    } cases[] = {
        {"no digits", {0x00, 0x12}, ZZ_MF_ERR_NO_DATA, ""},
        {"fewer digits than announced", {0x13, 0x62, 0x22, 0x02}, ZZ_MF_ERR_NO_DATA, ""},
        {"odd count, last byte half used", {0x03, 0x12, 0x3F}, 3, "123"},
        // 255 digits announced, 253 bytes after the count: only the digits are converted.
        {"longest reply",
         [] {
             Bytes d(254, 0x98);
             d[0] = 0xFF;
             return d;
         }(),
         255, ""},
    };
    for (const Case& c : cases) {
        // Status 0 makes the reply a success, so the result depends on the data alone.
        pushFault(replyWith(0, c.data));
        std::string buf(300, '#');
        EXPECT_EQ(VYMF_ReadBankCardNum(handle, &buf[0], 256), c.result) << c.what;
        // 0x98 unpacks to 9 and then 8, so even positions hold 9. Being an odd count, 255 digits
        // end on a 9.
        if (c.result == 255) {
            std::string expected;
            for (int i = 0; i < 255; ++i)
                expected += (i % 2) ? '8' : '9';
            EXPECT_EQ(buf.substr(0, 255), expected) << c.what;
        } else {
            EXPECT_EQ(buf.substr(0, c.digits.size()), c.digits) << c.what;
            EXPECT_EQ(buf[c.digits.size()], '\0') << c.what << ": cleared";
        }
        EXPECT_EQ(buf[256], '#') << c.what;
    }
}
