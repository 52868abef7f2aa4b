// SPDX-License-Identifier: Apache-2.0
// The option values the emulator programs share: card names and fault names.
#include "card_model.h"
#include "emulator_options.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zzemu;

// Turns option text into emulator state and checks both outcomes: insertCard puts a named card
// into a VirtualReader's field, and parseFault reads a fault name with an optional =value into a
// Fault. Both return a success flag and explain a refusal in an error string. Accepted text is
// compared value by value with a table, and refused text must leave the reader or fault it was
// given as it was. Each case starts with fresh objects, so nothing carries over from one row to
// the next.
TEST(EmulatorOptions, CardNamesPutTheSampleCardsInTheFieldAndNoneEmptiesIt)
{
    // The layout alone would not show that the card's text belongs to it, so each row also gives
    // the character expected at kCardTypeOffset.
    const struct {
        const char* name;
        CardLayout layout;
        uint8_t typeCharacter;
    } cases[] = {{"resident", CardLayout::Resident, ' '},
                 {"permit", CardLayout::Permit, 'J'},
                 {"foreigner", CardLayout::Foreigner, 'I'}};
    for (const auto& c : cases) {
        VirtualReader reader;
        std::string error;
        ASSERT_TRUE(insertCard(c.name, reader, error)) << c.name << ": " << error;
        EXPECT_TRUE(reader.card.present);
        EXPECT_EQ(reader.card.card.layout, c.layout) << c.name;
        EXPECT_EQ(reader.card.card.text.at(kCardTypeOffset), c.typeCharacter) << c.name;
        // Runs on the reader just filled, so the check shows a card being removed and not a field
        // that was empty from the start.
        ASSERT_TRUE(insertCard("none", reader, error));
        EXPECT_FALSE(reader.card.present);
    }
}

// A name that is no card and no readable card file is refused in words, never by an
// exception, and the field stays as it was.
TEST(EmulatorOptions, ACardThatCannotBeReadLeavesTheFieldAsItWas)
{
    // Three ways to fail: a path with nothing there, a bare word that is no card name, and a
    // directory, which exists but cannot be read as a file.
    const struct {
        const char* value;
        const char* words;
    } cases[] = {
        {"/nonexistent/x.card", "no such card file (cards: resident, permit, foreigner, rare, none)"},
        {"residnet", "no card named 'residnet'"},
        {"/", "cannot read /: Is a directory"},
    };
    for (const auto& c : cases) {
        VirtualReader reader;
        std::string error;
        // A card goes in first, so that a refusal which emptied or replaced the field would show
        // below.
        ASSERT_TRUE(insertCard("permit", reader, error));
        EXPECT_FALSE(insertCard(c.value, reader, error));
        EXPECT_NE(error.find(c.words), std::string::npos) << c.value << ": " << error;
        EXPECT_TRUE(reader.card.present);
        EXPECT_EQ(reader.card.card.layout, CardLayout::Permit);
    }
}

TEST(EmulatorOptions, FaultNamesAndValues)
{
    // Each row lists all the values, so what a fault does not set must keep its default: pause 5,
    // parts 3, count 8, extra 4, status 0x80. For example, in-parts=5 changes the parts alone,
    // while read-fails has its own status 0x41 until a value such as 0x33 replaces it.
    const struct {
        const char* text;
        FaultKind kind;
        unsigned pauseMs;
        size_t parts, count, extra;
        uint8_t status;
    } cases[] = {
        {"silence", FaultKind::Silence, 5, 3, 8, 4, 0x80},
        {"bad-preamble", FaultKind::BadPreamble, 5, 3, 8, 4, 0x80},
        {"bad-checksum", FaultKind::BadChecksum, 5, 3, 8, 4, 0x80},
        {"byte-by-byte=20", FaultKind::ByteByByte, 20, 3, 8, 4, 0x80},
        {"in-parts=5", FaultKind::InParts, 5, 5, 8, 4, 0x80},
        {"trailing-bytes=2", FaultKind::TrailingBytes, 5, 3, 8, 2, 0x80},
        {"declared-longer=100", FaultKind::DeclaredLonger, 5, 3, 100, 4, 0x80},
        {"oversize-length", FaultKind::OversizeLength, 5, 3, 8, 4, 0x80},
        {"fail-status=0x41", FaultKind::FailStatus, 5, 3, 8, 4, 0x41},
        {"cut-short=3", FaultKind::CutShort, 5, 3, 3, 4, 0x80},
        {"read-fails", FaultKind::ReadFails, 5, 3, 8, 4, 0x41},
        {"read-fails=0x33", FaultKind::ReadFails, 5, 3, 8, 4, 0x33},
    };
    // rfind(name, 0) == 0 means "starts with", so in-parts finds the row in-parts=5. A name added
    // to faultNames() without a row here fails.
    for (const std::string& name : faultNames())
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [&](const auto& c) { return std::string(c.text).rfind(name, 0) == 0; }))
            << name << " has no case";
    for (const auto& c : cases) {
        Fault f;
        std::string error;
        ASSERT_TRUE(parseFault(c.text, f, error)) << c.text << ": " << error;
        EXPECT_EQ(f.kind, c.kind) << c.text;
        EXPECT_EQ(f.pauseMs, c.pauseMs) << c.text;
        EXPECT_EQ(f.parts, c.parts) << c.text;
        EXPECT_EQ(f.count, c.count) << c.text;
        EXPECT_EQ(f.extra.size(), c.extra) << c.text;
        EXPECT_EQ(f.status, c.status) << c.text;
    }
}

TEST(EmulatorOptions, BadFaultsAreRefusedWithTheReason)
{
    // 256 and 0x100 are one more than a status byte can hold, and 5ms shows that a number followed
    // by other text is refused whole.
    const struct {
        const char* text;
        const char* words;
    } cases[] = {
        {"gremlins", "unknown fault 'gremlins' (known: silence, bad-preamble, bad-checksum"},
        {"silence=3", "fault silence takes no value"},
        {"fail-status=256", "bad value '256'"},
        {"read-fails=0x100", "bad value '0x100'"},
        {"in-parts=0", "bad value '0'"},
        {"cut-short=-1", "bad value '-1'"},
        {"cut-short=", "bad value ''"},
        {"byte-by-byte=5ms", "bad value '5ms'"},
    };
    for (const auto& c : cases) {
        // None of the texts names BadChecksum, so a parser that stored the kind before checking
        // the value would be caught.
        Fault f(FaultKind::BadChecksum);
        std::string error;
        EXPECT_FALSE(parseFault(c.text, f, error)) << c.text;
        EXPECT_NE(error.find(c.words), std::string::npos) << c.text << ": " << error;
        EXPECT_EQ(f.kind, FaultKind::BadChecksum) << "left as it was: " << c.text;
    }
}
