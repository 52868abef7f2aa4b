// SPDX-License-Identifier: Apache-2.0
// sdtcard on USB readers: the program, spawned under the umockdev preload, sees the
// emulated devices this process attaches.
#include "emulator_options.h"
#include "tool_process.h"
#include "usb_devices.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace {

using zzemu::usb::UsbReader;
using zzemu::usb::VoiceUnit;

class SdtcardUsb : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(zzemu::usb::preloadActive()) << "run under the umockdev preload; CTest does so";
        std::string error;
        ASSERT_TRUE(zzemu::insertCard("foreigner", emulator.reader(), error)) << error;
    }
    zzemu::Emulator emulator;
    UsbReader first{emulator, 1, 2, std::string("ZZ0001")};
    UsbReader second{emulator, 1, 5, std::string("ZZ0002")};
};

TEST_F(SdtcardUsb, ListsTheReadersAndReadsTheOneNamed)
{
    ToolResult r = runTool({ZZ_SDTCARD, "list"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("USB readers (0400:c35a): 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0400:c35a  serial ZZ0002               bus 001 address 005"), std::string::npos) << r.out;

    for (const char* serial : {"ZZ0002", ""}) {
        std::vector<std::string> argv{ZZ_SDTCARD, "read", "--json", "--usb"};
        if (*serial)
            argv.push_back(serial);
        r = runTool(argv);
        ASSERT_EQ(r.exitCode, 0) << serial << ": " << r.err;
        EXPECT_EQ(nlohmann::json::parse(r.out).at("englishName"), "SAMPLE, TESTPERSON");
    }

    r = runTool({ZZ_SDTCARD, "sam", "--usb", "ZZ0009"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "sdtcard: no USB reader with serial ZZ0009 (sdtcard list shows the serials)\n");
}

TEST_F(SdtcardUsb, PlaysPromptsOnTheVoiceUnitAndSaysWhenThereIsNone)
{
    ToolResult r = runTool({ZZ_SDTCARD, "voice", "3"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.err, "sdtcard: no voice unit attached (USB 0416:5400)\n");

    VoiceUnit unit(1, 7);
    r = runTool({ZZ_SDTCARD, "voice", "3"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "prompt 3 played\n");
    ASSERT_EQ(unit.reports().size(), 1u);

    unit.setSilent(true);
    r = runTool({ZZ_SDTCARD, "voice", "4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("did not play prompt 4"), std::string::npos) << r.err;
}

TEST_F(SdtcardUsb, ServeTakesTheFirstUsbReaderAndPlaysPrompts)
{
    ToolProcess service({ZZ_SDTCARD, "serve", "--listen-port", "0"});
    const std::string& out = service.waitForLines(1, 20000);
    ASSERT_EQ(out.rfind("http://127.0.0.1:", 0), 0u) << service.err();
    httplib::Client client("127.0.0.1", std::stoi(out.substr(17)));
    client.set_read_timeout(20, 0);

    auto res = client.Get("/v1/status");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    const nlohmann::json reader = nlohmann::json::parse(res->body).at("reader");
    EXPECT_EQ(reader.at("kind"), "usb");
    EXPECT_EQ(reader.at("ids"), "0400:c35a");
    const std::string serial = reader.at("serial");
    EXPECT_TRUE(serial == "ZZ0001" || serial == "ZZ0002") << serial; // the first enumerated
    res = client.Get("/v1/card");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body).at("englishName"), "SAMPLE, TESTPERSON");

    VoiceUnit unit(1, 7);
    res = client.Post("/v1/voice/3", "", "text/plain");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    ASSERT_EQ(unit.reports().size(), 1u);

    service.signal(SIGTERM);
    EXPECT_EQ(service.finish().exitCode, 0);
}

} // namespace
