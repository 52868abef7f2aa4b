// Card descriptions as integrators write them: what the loader accepts and what it refuses.
#include "card_model.h"
#include "sdt_reader_fixture.h"

using zzemu::CardModel;
using zzemu::parseCard;

TEST(CardFile, RefusesWhatWouldNotMakeACard)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"layout = passport\n", "line 1 (layout)"},
        {"layout = resident\nname\n", "line 2: expected key = value"},
        {"layout = resident\npass_number = H1\n", "unknown key"},
        {"layout = foreigner\nname = x\n", "unknown key"},
        {"sex = 12\n", "longer than the field's 1 characters"},
        {"name = \xF0\x9F\x98\x80\n", "Basic Multilingual Plane"},
        {"card_manage = 0G\n", "hexadecimal"},
        {"new_app = 012\n", "hexadecimal"},
        {"fingerprint = maybe\n", "yes or no"},
        {"photo_file = no-such-photo.bin\n", "cannot read"},
    };
    for (const Case& c : cases) {
        CardModel card;
        std::string error;
        EXPECT_FALSE(parseCard(c.text, "/nonexistent", card, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(CardFile, BlocksComeFromFilesBesideTheCard)
{
    Outputs o; // a fresh directory
    const Bytes photo = {1, 2, 3};
    const Bytes fingerprint(512, 0x7E);
    for (auto& [name, bytes] : {std::pair<std::string, Bytes>{"p.bin", photo}, {"f.bin", fingerprint}}) {
        FILE* f = std::fopen((o.dir + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    CardModel card;
    std::string error;
    ASSERT_TRUE(parseCard("# a comment\n\nlayout = permit\ncard_type = X\nphoto_file = p.bin\n"
                          "fingerprint_file = f.bin\ncard_manage = 0a 0B\n",
                          o.dir, card, error))
        << error;
    EXPECT_EQ(card.photo, photo);
    EXPECT_EQ(card.fingerprint, fingerprint);
    EXPECT_EQ(card.cardManage, Bytes({0x0A, 0x0B}));
    EXPECT_EQ(card.text.size(), zzemu::kTextBlockSize);
    EXPECT_EQ(card.text[248], 'X');
    EXPECT_EQ(card.text[249], 0);
    unlink((o.dir + "/p.bin").c_str());
    unlink((o.dir + "/f.bin").c_str());
}
