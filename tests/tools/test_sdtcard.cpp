// SPDX-License-Identifier: Apache-2.0
// sdtcard as a user runs it: the real program against a virtual reader on a pty, its
// output, its messages and its exit codes.
#include "card_model.h"
#include "emulator_options.h"
#include "pty_server.h"
#include "sample_cards.h"
#include "sdt_wire.h"
#include "stub_picture.h"
#include "temp_dir.h"
#include "tool_process.h"
#include "zuzarizez.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A file that cannot be opened gives an empty vector, so the mistake shows in the caller's
// comparison and not here.
std::vector<unsigned char> fileBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a card from the text of a named sample, with the first occurrence of replace changed to
// with. The text must contain replace, as std::string::replace throws std::out_of_range for the
// position npos. sample("resident", "birth = 19900101", "birth = 20230231") gives the resident
// with another date of birth.
zzemu::CardModel sample(const std::string& name, const std::string& replace = "", const std::string& with = "")
{
    std::string text = zzemu::sampleCardText(name);
    if (!replace.empty())
        text.replace(text.find(replace), replace.size(), with);
    zzemu::CardModel card;
    std::string error;
    // A text that does not parse marks the test as failed without stopping it, and the parser's
    // own words become the message.
    EXPECT_TRUE(zzemu::parseCard(text, ".", card, error)) << error;
    return card;
}

// Runs the real sdtcard as a separate process against a reader simulated in this one. server puts
// emulator on a pty, the tool gets the slave path as its port, and a test changes the card or the
// faults through emulator.update, before the tool starts or while it runs.
class Sdtcard : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs the tool
    // without a working pty.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    void TearDown() override { server.stop(); }

    void insert(const zzemu::CardModel& card)
    {
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.insert(card); });
    }
    // Puts the program's path in front, because runTool takes the whole argument vector. rest is
    // taken by value, so the caller's list stays as it is and can be used again.
    std::vector<std::string> args(std::vector<std::string> rest) const
    {
        rest.insert(rest.begin(), ZZ_SDTCARD);
        return rest;
    }
    // Runs the read command on the fixture's own port. extra follows the port, and env carries
    // settings for the tool alone, such as a locale or a library path, leaving this process as it
    // is.
    ToolResult read(std::vector<std::string> extra = {}, const std::vector<std::string>& env = {})
    {
        std::vector<std::string> a{ZZ_SDTCARD, "read", "--port", server.slavePath()};
        a.insert(a.end(), extra.begin(), extra.end());
        return runTool(a, env);
    }

    zzemu::Emulator emulator;
    // Must stay below emulator, from which it is initialised.
    zzemu::PtyServer server{emulator};
};

// A failure is one line on standard error, nothing on standard output.
void expectOneLineFailure(const ToolResult& r, int exitCode, const std::string& words)
{
    // These are expectations and not assertions, so one run shows the exit code, both outputs and
    // the missing words together.
    EXPECT_EQ(r.exitCode, exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("sdtcard: ", 0), 0u) << r.err;
    // Exactly one line: a second message, or the same one written twice, fails here.
    EXPECT_EQ(ToolProcess::countLines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(words), std::string::npos) << r.err;
}

// One sample card and what the two output formats must show of it. Both lists are partial: the
// tests look for these lines and members and leave others alone.
struct CardCase {
    const char* card;
    std::vector<std::string> textLines; // label and value as printed
    json expected;                      // members the JSON object must have, as given
};

const std::vector<CardCase>& cardCases()
{
    // Built at the first call and then shared by the text, JSON and language tests. A nullptr
    // stands for a JSON null, as in the names of country ZZZ, which has no entry in the code
    // table.
    static const std::vector<CardCase> cases{
        {"resident",
         {"card type        resident identity card (' ')", "name             李测试", "sex              male (1)",
          "ethnic group     Han (01)", "date of birth    1990-01-01", "valid to         2040-01-01",
          "id number        99999919900101000X"},
         {{"cardType", "resident"},
          {"name", "李测试"},
          {"sex", {{"code", "1"}, {"name", "male"}, {"nameZh", "男"}}},
          {"ethnicGroup", {{"code", "01"}, {"name", "Han"}, {"nameZh", "汉"}}},
          {"birthDate", {{"card", "19900101"}, {"state", "valid"}, {"iso", "1990-01-01"}}},
          {"address", "示例省样本市演示区测试路1号"},
          {"issuingAuthority", "样本市公安局演示分局"},
          {"validFrom", {{"card", "20200101"}, {"state", "valid"}, {"iso", "2020-01-01"}}}}},
        {"permit",
         {"card type        Hong Kong/Macau/Taiwan residence permit ('J')", "sex              female (2)",
          "date of birth    1985-12-31", "pass number      H99999999", "issue count      01"},
         {{"cardType", "permit"},
          {"cardTypeCharacter", "J"},
          {"name", "陈样本"},
          {"sex", {{"code", "2"}, {"name", "female"}, {"nameZh", "女"}}},
          {"validTo", {{"card", "20260601"}, {"state", "valid"}, {"iso", "2026-06-01"}}},
          {"passNumber", "H99999999"}}},
        {"foreigner",
         {"card type        foreigner's permanent residence permit ('I')", "name (English)   SAMPLE, TESTPERSON",
          "country          ZZZ (not in the code table)", "date of birth    1980-07-04", "issued           2023-03-15"},
         {{"cardType", "foreigner"},
          {"englishName", "SAMPLE, TESTPERSON"},
          {"chineseName", "样本测试"},
          {"country", {{"code", "ZZZ"}, {"name", nullptr}, {"nameZh", nullptr}}},
          {"birthDate", {{"card", "19800704"}, {"state", "valid"}, {"iso", "1980-07-04"}}},
          {"issueDate", {{"card", "20230315"}, {"state", "valid"}, {"iso", "2023-03-15"}}},
          {"permitNumber", "ZZZ999900000001"}}},
    };
    return cases;
}

TEST_F(Sdtcard, ReadsEachKindOfCardAsText)
{
    for (const CardCase& c : cardCases()) {
        // Takes the place of the card from the round before, while the pty and the emulator stay
        // the same for all kinds.
        insert(sample(c.card));
        const ToolResult r = read();
        EXPECT_EQ(r.exitCode, 0) << c.card << ": " << r.err;
        // The line end is part of what is looked for, so anything printed after the value makes
        // the search fail.
        for (const std::string& line : c.textLines)
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << c.card << " lacks '" << line << "':\n" << r.out;
        EXPECT_NE(r.out.find("blocks           text 256 bytes, photo 1024 bytes\n"), std::string::npos) << r.out;
        // Spaces right before a line end would come from a card field of fixed width that was
        // printed without being trimmed.
        EXPECT_EQ(r.out.find("   \n"), std::string::npos) << "padding left in:\n" << r.out;
    }
}

TEST_F(Sdtcard, ReadsEachKindOfCardAsOneJsonObject)
{
    for (const CardCase& c : cardCases()) {
        insert(sample(c.card));
        const ToolResult r = read({"--json"});
        ASSERT_EQ(r.exitCode, 0) << c.card << ": " << r.err;
        // Parsing the whole of standard output also shows that one JSON value is all there is:
        // json::parse throws on text behind it.
        const json j = json::parse(r.out);
        // Only the listed members are compared, but each as a whole: in "sex" a missing or an
        // additional inner key fails, while further members at the top level are allowed.
        for (const auto& [key, value] : c.expected.items())
            EXPECT_EQ(j.at(key), value) << c.card << " " << key;
        EXPECT_EQ(j.at("blocks"), (json{{"text", 256}, {"photo", 1024}})) << c.card;
        EXPECT_TRUE(j.at("photo").is_null()) << "no decoder is installed next to the build's library";
        EXPECT_NE(j.at("photoError").get<std::string>().find("libwlt.so"), std::string::npos);
    }
}

TEST_F(Sdtcard, NamesCountriesAndTellsCardDatesThatAreNoDates)
{
    // The sample's own ZZZ is in no table, so the code is changed to CAN to see both names filled
    // in.
    insert(sample("foreigner", "country = ZZZ", "country = CAN"));
    json j = json::parse(read({"--json"}).out);
    EXPECT_EQ(j.at("country"), (json{{"code", "CAN"}, {"name", "Canada"}, {"nameZh", "加拿大"}}));

    // Text in place of a date is a state of its own, longTerm, and not an invalid date. There is
    // no ISO form for it, so iso is null.
    insert(sample("resident", "valid_to = 20400101", "valid_to = 长期"));
    // --fingerprint adds a third block to the reading, which then appears with its size beside
    // text and photo.
    j = json::parse(read({"--json", "--fingerprint"}).out);
    EXPECT_EQ(j.at("validTo"), (json{{"card", "长期"}, {"state", "longTerm"}, {"iso", nullptr}}));
    EXPECT_EQ(j.at("blocks").at("fingerprint"), 1024);

    // Eight digits alone make no date: February has no 31st day. The card's own characters are
    // still passed on, so a caller can see what the card says.
    insert(sample("resident", "birth = 19900101", "birth = 20230231"));
    j = json::parse(read({"--json"}).out);
    EXPECT_EQ(j.at("birthDate"), (json{{"card", "20230231"}, {"state", "invalid"}, {"iso", nullptr}}));
}

// A name beyond the basic plane and a lone surrogate unit: valid UTF-8 in both outputs.
TEST_F(Sdtcard, TextBeyondPlainUcs2IsValidUtf8)
{
    insert(sample("rare"));
    // The surrogate pair is 0xD842 0xDFB7: 0x20BB7 - 0x10000 = 0x10BB7, whose upper ten bits are
    // 0x42 and lower ten 0x3B7. In UTF-8 this must become one character of four bytes, not two of
    // three bytes each.
    const std::string name = "\xF0\xA0\xAE\xB7田样本";                     // U+20BB7, from its surrogate pair
    // The replacement character stands for the lone unit only; the text on both sides of it must
    // come out unchanged.
    const std::string address = "示例省样本市\xEF\xBF\xBD演示区测试路9号"; // the lone unit as U+FFFD
    const ToolResult j = read({"--json"});
    ASSERT_EQ(j.exitCode, 0) << j.err;
    const json card = json::parse(j.out);
    EXPECT_EQ(card.at("name"), name);
    EXPECT_EQ(card.at("address"), address);
    const ToolResult t = read();
    ASSERT_EQ(t.exitCode, 0) << t.err;
    EXPECT_NE(t.out.find("name             " + name + "\n"), std::string::npos) << t.out;
    EXPECT_NE(t.out.find("address          " + address + "\n"), std::string::npos) << t.out;
}

TEST_F(Sdtcard, EmptyFieldAndSilentReaderFailInWords)
{
    // The fixture starts with an empty field. That has an exit code of its own, 4, so a script can
    // tell it from a reader that fails, which gives 1 below.
    expectOneLineFailure(read(), 4, "no card in the field");

    insert(sample("resident"));
    // A permanent fault meets every command, so trying again does not help the tool.
    emulator.update([](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.setPermanent(zzemu::FaultKind::Silence); });
    expectOneLineFailure(read(), 1, "find card: the reader did not answer");

    // A search answered with plain success names no card: a malformed reply, not "no card".
    zzemu::Fault success(zzemu::FaultKind::FailStatus);
    success.status = ZZ_SW_SUCCESS;
    // Takes the place of the silence set above; with that still in force the tool would report a
    // missing answer and not a bad layout.
    emulator.update([&](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.setPermanent(success); });
    expectOneLineFailure(read(), 1, "find card: the reader's reply does not fit the expected layout (-103)");
}

TEST_F(Sdtcard, UsageErrorsSayWhatIsWrong)
{
    const std::string port = server.slavePath();
    TempDir dir;
    // The parent directory does not exist, so the log cannot be created even by root, whom file
    // permissions would not stop.
    const std::string noLogDir = (dir.path / "no-such-dir" / "sdtcard.log").string();
    // words is only a part of the expected message. Cases that differ just in the value, like the
    // baud rates, can then name the value alone.
    struct Case {
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {{"read", "--port", port, "--baud", "fast"},
         "--baud: takes a positive whole number of bits per second, not 'fast'"},
        {{"read", "--port", port, "--baud", "0"}, "not '0'"},
        {{"read", "--port", port, "--baud", "-9600"}, "not '-9600'"},
        {{"read", "--port", port, "--baud", "9600.5"}, "not '9600.5'"},
        {{"read", "--port", port, "--baud", "99999999999"}, "not '99999999999'"},
        {{"frob"}, "unknown command 'frob' (commands: list, sam, read, watch, icc, voice, serve, emulate)"},
        {{"icc", "frob", "--port", port},
         "unknown command 'frob' (commands: info, find, serial, idcard, bank, read, write)"},
        {{"read"}, "name the reader with --port PATH [--baud N] or --usb [SERIAL]"},
        {{"read", "--port", port, "--usb"}, "excludes"},
        {{"read", "--port", port, "--log", "loud"},
         "--log: takes a level: verbose, debug, info, warn, error or assert, not 'loud'"},
        {{}, "subcommand is required"},
        {{"serve", "--port", port, "--listen-port", "70000"}, "--listen-port"},
        {{"serve", "--port", port, "--poll-ms", "5"}, "--poll-ms"},
        {{"serve", "--port", port, "--allow-origin", "https://desk.example/"}, "has a path"},
        {{"serve", "--port", port, "--allow-origin", "desk.example"}, "is not an origin"},
        {{"emulate", "--fault", "gremlins"}, "unknown fault 'gremlins' (known: silence, bad-preamble"},
        {{"emulate", "--card", "/nonexistent.card"}, "/nonexistent.card"},
        {{"emulate", "--card", "bogus"},
         "no card named 'bogus' and no such card file (cards: resident, permit, foreigner, rare, none)"},
        {{"emulate", "--card", dir.path.string()}, "cannot read " + dir.path.string() + ": Is a directory"},
        {{"read", "--port", port, "--log-file", noLogDir}, "cannot write the log file " + noLogDir},
        {{"--log-file", dir.path.string(), "sam", "--port", port}, "cannot write the log file " + dir.path.string()},
    };
    for (const Case& c : cases) {
        // Adds the case to each failure message; without it the helper's own line is all that
        // would be shown.
        SCOPED_TRACE(c.words);
        // Exit code 2 also shows that the tool gave up before reading: the field is empty here,
        // and a read that got through to the reader would end with 4.
        expectOneLineFailure(runTool(args(c.args)), 2, c.words);
    }
}

// What a command did not foresee (here text that is no UTF-8 for the JSON writer, as long as
// the card's text can come out so) ends it with a message and an exit code, never in an abort.
TEST_F(Sdtcard, NoCommandEndsInAnAbort)
{
    zzemu::CardModel card = sample("resident");
    // The text block holds 16-bit units with the low byte first, so the bytes 0x00 0xD8 make
    // 0xD800. They are set in the parsed card, since the sample's text is no way to write such a
    // unit at this place.
    card.text[0] = 0x00;
    card.text[1] = 0xD8; // a high surrogate with no low one after it
    insert(card);
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"--json"}}) {
        SCOPED_TRACE(extra.empty() ? "text" : "json");
        const ToolResult r = read(extra);
        // An exit code of -1 stands for a program ended by a signal, which is how abort ends one.
        ASSERT_NE(r.exitCode, -1) << "ended by a signal:\n" << r.err;
        // Two endings are accepted: success, or a failure told in one line. Only the abort is
        // ruled out.
        if (r.exitCode != 0)
            expectOneLineFailure(r, 1, "read failed: ");
    }
}

// `sdtcard serve` runs the bridge's executable found from sdtcard's own file: beside it (the
// build tree), or where an installation puts it; without it, serve fails in words and the
// other commands work all the same.
TEST_F(Sdtcard, ServeFindsTheBridgeBesideTheToolOrWhereItIsInstalled)
{
    insert(sample("resident"));
    // The build puts both executables in one directory, so the bridge is found from the path of
    // the tool.
    const fs::path bridge = fs::path(ZZ_SDTCARD).parent_path() / "sdtcard-serve";
    struct Case {
        const char* layout;
        const char* tool;   // where sdtcard is, in the scratch directory
        const char* beside; // where the bridge is, or nullptr
        int exitCode;
        std::string words;
    } cases[] = {
        {"beside the tool", "sdtcard", "sdtcard-serve", 0, "Usage: sdtcard serve [OPTIONS]"},
        {"installed", "bin/sdtcard", "libexec/zuzarizez/sdtcard-serve", 0, "Usage: sdtcard serve [OPTIONS]"},
        {"missing", "bin/sdtcard", nullptr, 1, "serve: the bridge is not installed (no "},
    };
    // Each layout gets a fresh directory, so the bridge placed for one case cannot be found by the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        TempDir dir;
        // Linked, not copied, where the file system allows: the kernel names the program by
        // the path it was started from.
        const auto place = [&](const fs::path& from, const char* to) {
            // Makes bin or libexec/zuzarizez where the layout needs them. For a bare file name the
            // parent is the scratch directory itself, and create_directories accepts one that
            // exists.
            fs::create_directories((dir.path / to).parent_path());
            std::error_code linked;
            // The scratch directory is under /tmp, which may be another file system than the build
            // tree, and hard links do not cross file systems. The overload with an error_code
            // reports that and does not throw, so the copy can follow.
            fs::create_hard_link(from, dir.path / to, linked);
            if (linked)
                fs::copy_file(from, dir.path / to);
        };
        place(ZZ_SDTCARD, c.tool);
        if (c.beside != nullptr)
            place(bridge, c.beside);
        const std::string tool = (dir.path / c.tool).string();
        // The help is enough to show which program was started, and it ends by itself where a
        // running bridge would have to be stopped.
        const ToolResult serve = runTool({tool, "serve", "--help"});
        EXPECT_EQ(serve.exitCode, c.exitCode) << serve.err;
        EXPECT_NE((serve.out + serve.err).find(c.words), std::string::npos) << serve.out << serve.err;
        const ToolResult read = runTool({tool, "read", "--port", server.slavePath(), "--json"});
        EXPECT_EQ(read.exitCode, 0) << read.err;
    }
}

TEST_F(Sdtcard, HelpOnEveryCommandListsTheExitCodes)
{
    // icc stands here both alone and with one of its own commands, as a nested command has a help
    // text of its own.
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{
             {"list"}, {"sam"}, {"read"}, {"watch"}, {"icc"}, {"icc", "read"}, {"voice"}, {"serve"}, {"emulate"}}) {
        std::vector<std::string> a = command;
        a.push_back("--help");
        const ToolResult r = runTool(args(a));
        EXPECT_EQ(r.exitCode, 0) << command.back();
        EXPECT_NE(r.out.find("Exit codes:"), std::string::npos) << command.back() << ":\n" << r.out;
        // One line of the list is checked word for word, with its indentation, as a sample of the
        // rest.
        EXPECT_NE(r.out.find("  4  no card in the field"), std::string::npos) << command.back();
    }
    // The help wraps its lines, so the list of levels may be broken at any word. Each run of white
    // space becomes a single space before the search.
    const std::string words = std::regex_replace(runTool(args({"read", "--help"})).out, std::regex("\\s+"), " ");
    EXPECT_NE(words.find("verbose, debug, info, warn, error, assert"), std::string::npos) << words;
}

// Each option line: the option and its value, then its text at least two spaces away (or on
// the lines below); nothing of the parser's own ("Excludes:", ":N>0", "REQUIRED") beside it.
TEST_F(Sdtcard, HelpKeepsEachOptionApartFromItsText)
{
    // Three parts: two spaces and the option, at most one value after a single space, then the
    // text behind two or more spaces. "  --port PATH   text" matches; "  --port PATH text" does
    // not, as one space is too few. The excluded colon keeps out forms such as "--port:TEXT".
    const std::regex optionLine(R"(  (-[^ :]+)( [^ :]+)?(  +[^ ].*)?)");
    for (const std::vector<std::string>& command : std::vector<std::vector<std::string>>{{},
                                                                                         {"list"},
                                                                                         {"sam"},
                                                                                         {"read"},
                                                                                         {"watch"},
                                                                                         {"icc", "read"},
                                                                                         {"icc", "write"},
                                                                                         {"voice"},
                                                                                         {"serve"},
                                                                                         {"emulate"}}) {
        std::vector<std::string> a = command;
        a.push_back("--help");
        const ToolResult r = runTool(args(a));
        // For the empty command the only argument is --help, so front() is valid in each round.
        SCOPED_TRACE(a.front());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        size_t options = 0;
        for (std::string line; std::getline(lines, line);) {
            // Passes over headings, command names and continuation lines: only an option begins
            // with two spaces and a dash.
            if (line.rfind("  -", 0) != 0)
                continue;
            ++options;
            EXPECT_TRUE(std::regex_match(line, optionLine)) << "'" << line << "'";
            EXPECT_LE(line.size(), 80u) << "'" << line << "'";
        }
        // Without this, a help text laid out differently would pass untested, because no line
        // would reach the checks in the loop.
        EXPECT_GT(options, 0u) << r.out;
        for (const char* parserWords : {"Excludes", "REQUIRED", "INT in [", "TEXT"})
            EXPECT_EQ(r.out.find(parserWords), std::string::npos) << parserWords << " in:\n" << r.out;
    }
    const std::string help = runTool(args({"read", "--help"})).out;
    // The exact run of spaces is part of the check: it fixes the column in which the texts begin.
    EXPECT_NE(help.find("  --port PATH                 the reader's serial port"), std::string::npos) << help;
    EXPECT_NE(help.find("(not with --usb)"), std::string::npos) << help;
    // Shows a text that goes on in the next line, indented to the text column, and the tool's own
    // "(required)" where the parser would say REQUIRED.
    EXPECT_NE(runTool(args({"icc", "read", "--help"}))
                  .out.find("12 hexadecimal digits\n"
                            "                              (required)"),
              std::string::npos);
}

// The tool's own version, then the version of the library it loaded (the same file here).
TEST_F(Sdtcard, VersionNamesTheToolAndTheLibrary)
{
    const ToolResult r = runTool(args({"--version"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string library = SDT_GetLibraryVersion(nullptr, nullptr, nullptr);
    // The output is compared as a whole, so nothing may come before or after the two lines.
    // ZZ_PROJECT_VERSION must be a string literal, as it is joined to its neighbours at compile
    // time.
    EXPECT_EQ(r.out, "sdtcard " ZZ_PROJECT_VERSION "\nlibzuzarizez " + library + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(Sdtcard, PortsThatCannotBeOpenedAreToldInWords)
{
    TempDir dir;
    // A regular file can be opened but is no terminal, so the tool has to notice this after the
    // open has succeeded.
    const fs::path plain = dir.path / "not-a-tty";
    std::ofstream(plain) << "x";
    // Linux allows 255 bytes for one name in a path. With 300 the open fails with ENAMETOOLONG,
    // whatever is in /dev.
    const std::string longName = "/dev/" + std::string(300, 'z');
    // Each port fails for a reason of its own. /dev/null/x, for example, uses a device as a
    // directory, which the system calls "Not a directory".
    const struct {
        std::string port;
        const char* words;
    } cases[] = {
        {"/nonexistent/ttyZZ0", "no such port or device"},
        {plain.string(), "not a serial port"},
        {"/dev/null/x", "Not a directory"},
        {longName, "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // The message repeats the port in full, even the name of 300 characters, and still stays
        // on one line. Exit code 3 is for readers that could not be opened.
        expectOneLineFailure(runTool(args({"read", "--port", c.port})), 3, "cannot open " + c.port + ": " + c.words);
    }
}

TEST_F(Sdtcard, LogsGoToStandardErrorNotAmongTheResults)
{
    insert(sample("resident"));
    const ToolResult r = read({"--json", "--log", "debug"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A log line among the results would make the parser throw.
    EXPECT_NO_THROW(json::parse(r.out));
    EXPECT_NE(r.err.find("[DEBUG]"), std::string::npos) << r.err;
}

TEST_F(Sdtcard, ReaderAndLogOptionsMayStandBeforeTheCommand)
{
    insert(sample("permit"));
    const ToolResult after = read();
    const ToolResult before = runTool(args({"--port", server.slavePath(), "--log", "debug", "read"}));
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // Only the second run logs, yet the results must be equal byte for byte: the log went to
    // standard error, and the port was understood in front of the command.
    EXPECT_EQ(before.out, after.out);
    EXPECT_NE(before.err.find("[DEBUG]"), std::string::npos) << before.err;
    // One option stands before the command and the other after it, and they must still meet in the
    // same check.
    expectOneLineFailure(runTool(args({"--baud", "9600", "read", "--usb"})), 2, "--baud goes with --port");
}

// Reads the same card three times: with a decoder into files, with a decoder as JSON, and without
// a decoder, where the missing photo must not hide the card's text.
TEST_F(Sdtcard, WritesThePhotoAndTheRawBlocks)
{
    // A copy of the library with the test decoder beside it, found first through the
    // loader's path: the build's own library has no decoder.
    TempDir dir;
    const fs::path lib = dir.path / "lib";
    fs::create_directory(lib);
    fs::copy_file(ZZ_LIBRARY_FILE, lib / "libzuzarizez.so.1");
    fs::copy_file(ZZ_STUB_DECODER, lib / "libwlt.so");
    // The loader searches LD_LIBRARY_PATH ahead of a program's RUNPATH but behind an RPATH. With
    // an RPATH the tool would load the build's own library and find no decoder.
    const std::vector<std::string> env{"LD_LIBRARY_PATH=" + lib.string()};
    const zzemu::CardModel card = sample("resident");
    insert(card);

    const fs::path photo = dir.path / "photo.bmp", out = dir.path / "blocks";
    ToolResult r = read({"--photo", photo.string(), "--out", out.string()}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("photo            written to " + photo.string()), std::string::npos) << r.out;
    const std::vector<unsigned char> bmp = fileBytes(photo);
    ASSERT_EQ(bmp.size(), size_t(ZZ_PHOTO_BMP_SIZE));
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // At 102 pixels a row has 306 bytes, padded to 308 because BMP rows are multiples of four.
    // Pixel 101 then ends the first row at 54 + 303 = 357, and pixel 102 begins the second at 54 +
    // 308 = 362. Both edges are tested, so a mistake in the padding shows.
    for (int pixel : {0, 101, 102, STUB_PIXELS - 1}) {
        const size_t at = 54 + size_t(pixel / STUB_WIDTH) * 308 + size_t(pixel % STUB_WIDTH) * 3;
        // A BMP pixel is stored as blue, green, red, so blue is at the offset itself and red two
        // bytes on. Exchanged channels would show here.
        EXPECT_EQ(bmp[at], stubColour(card.photo[0], pixel, STUB_BLUE)) << pixel;
        EXPECT_EQ(bmp[at + 2], stubColour(card.photo[0], pixel, STUB_RED)) << pixel;
    }
    // The raw blocks must equal the card's bytes exactly: --out saves them undecoded, next to the
    // decoded photo asked for in the same run.
    EXPECT_EQ(fileBytes(out / "text.bin"), card.text);
    EXPECT_EQ(fileBytes(out / "photo.wlt"), card.photo);

    r = read({"--json"}, env);
    const std::string base64 = json::parse(r.out).at("photo");
    // Base64 writes four characters for each group of three bytes, full or not. Adding 2 before
    // the division rounds up: 4 bytes give 6 / 3 = 2 groups, so 8 characters.
    EXPECT_EQ(base64.size(), size_t((ZZ_PHOTO_BMP_SIZE + 2) / 3 * 4));
    // The bytes 0x42 0x4D begin with the six-bit groups 010000 and 100100, that is 16 and 36, for
    // which base64 writes Q and k.
    EXPECT_EQ(base64.substr(0, 2), "Qk"); // "BM"

    // Without a decoder the photo asked for is a failure, the card is still shown.
    r = read({"--photo", (dir.path / "none.bmp").string()});
    // A code of its own, neither 0 nor the 1 of a failed read: the card was read and shown, only
    // the photo is missing.
    EXPECT_EQ(r.exitCode, 5);
    EXPECT_NE(r.err.find("photo not written: the photo decoder module libwlt.so is not installed"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("李测试"), std::string::npos);
    // No empty or partial file may stay behind that could be taken for a photo.
    EXPECT_FALSE(fs::exists(dir.path / "none.bmp"));
}

TEST_F(Sdtcard, DrivesTheCardModule)
{
    const std::string port = server.slavePath();
    const std::string key = "FFFFFFFFFFFF";
    // The order matters, as the cases share one simulated card: the write must come before the
    // read that expects its bytes. The 18 bytes fill the 16 of block 4 and run two bytes into
    // block 5. A key of 11 digits ends with 1, while --data that is not hexadecimal is a usage
    // error and ends with 2.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* output; // a part of standard output, or of standard error on failure
    } cases[] = {
        {{"info"}, 0, "device number    2024011500000007\nmodule version   V2.1.0 (56322E312E30)\n"},
        {{"find"}, 0, "card type        0004\nserial number    9A7C3E15\nselect answer    08\n"},
        {{"write", "--block", "4", "--key", key, "--data", "00112233445566778899AABBCCDDEEFF0102"},
         0,
         "written          18 bytes from block 4"},
        {{"read", "--block", "4", "--count", "2", "--key", key},
         0,
         "block 4          00112233445566778899AABBCCDDEEFF\nblock 5          0102"},
        {{"read", "--block", "4", "--key", "FFFFFFFFFFF"}, 1, "read blocks: the key is not 12 hexadecimal digits"},
        {{"write", "--block", "4", "--key", key, "--data", "0G"}, 2, "--data takes bytes in hexadecimal"},
        {{"idcard"}, 0, "serial number    0123456789ABCDEF\ncard code        5D2A0091C47E103308FA\n"},
        {{"bank"}, 0, "card number      6222021234567890123\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> a{"icc"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        a.insert(a.end(), {"--port", port});
        const ToolResult r = runTool(args(a));
        // Gives labels such as "write 4". The size is tested because info, find, idcard and bank
        // have no third word.
        SCOPED_TRACE(c.args.front() + " " + (c.args.size() > 2 ? c.args[2] : ""));
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE((c.exitCode == 0 ? r.out : r.err).find(c.output), std::string::npos) << r.out << r.err;
    }
}

TEST_F(Sdtcard, WatchReadsACardLeftInTheFieldOnceAndEndsOnInterrupt)
{
    ToolProcess watch(args({"watch", "--port", server.slavePath(), "--json"}));
    // Once this message is there, the tool has started and found the field empty, so the card
    // below arrives during the watch and was not there from the beginning.
    ASSERT_TRUE(watch.waitForError("waiting for a card", 1, 5000)) << watch.err();
    insert(sample("permit"));
    watch.waitForLines(1, 5000);
    watch.collectFor(1000); // several polls with the card still there
    watch.signal(SIGINT);
    const ToolResult r = watch.finish();
    // An interrupt is the normal way to end a watch, so it counts as success.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(ToolProcess::countLines(r.out), 1u) << r.out;
    EXPECT_EQ(json::parse(r.out).at("passNumber"), "H99999999");
    // Standard error is compared as a whole: no second message about waiting, since the card never
    // left, and no word about the interrupt.
    EXPECT_EQ(r.err, "sdtcard: waiting for a card\n");
}

// An empty field is said on standard error, once each time it becomes empty; a card that
// comes at once says nothing of the kind.
TEST_F(Sdtcard, WatchSaysWhenItWaitsForACard)
{
    insert(sample("resident"));
    ToolProcess watch(args({"watch", "--port", server.slavePath(), "--json"}));
    watch.waitForLines(1, 5000);
    // Leaves time for a late message, which the next check would otherwise miss.
    watch.collectFor(600);
    EXPECT_EQ(watch.err(), "") << "a card was there from the start";
    emulator.update([](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.remove(); });
    ASSERT_TRUE(watch.waitForError("waiting for a card", 1, 5000)) << watch.err();
    insert(sample("permit"));
    watch.waitForLines(2, 5000);
    emulator.update([](zzemu::VirtualReader& r, zzemu::FaultPlan&) { r.card.remove(); });
    // The count of 2 waits for a second message; the first one is still in the collected text and
    // would satisfy a count of 1 at once.
    ASSERT_TRUE(watch.waitForError("waiting for a card", 2, 5000)) << watch.err();
    watch.collectFor(600);
    watch.signal(SIGINT);
    const ToolResult r = watch.finish();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ToolProcess::countLines(r.out), 2u) << r.out;
    EXPECT_EQ(r.err, "sdtcard: waiting for a card\nsdtcard: waiting for a card\n");
}

TEST_F(Sdtcard, WatchReportsAReaderThatGoesAwayAndWaitsForIt)
{
    ToolProcess watch(args({"watch", "--port", server.slavePath()}));
    // Lets the watch work with a reader that answers, so that the silence below is a loss and not
    // a failed start.
    watch.collectFor(400);
    emulator.update([](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.setPermanent(zzemu::FaultKind::Silence); });
    // Long enough for an unanswered command to be given up and tried again, so a report at each
    // retry would show up in the output.
    watch.collectFor(1800);
    // The pty stayed open all the time, so here the reader comes back by answering again, not by a
    // new port.
    emulator.update([](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.clear(); });
    insert(sample("resident"));
    // In text form one card takes many lines; three of them show that it is being printed.
    watch.waitForLines(3, 5000);
    watch.signal(SIGINT);
    const ToolResult r = watch.finish();
    EXPECT_EQ(r.exitCode, 0);
    const size_t lost = r.err.find("reader lost: the reader did not answer");
    EXPECT_NE(lost, std::string::npos) << r.err;
    // If there was no first report, lost is npos and lost + 1 wraps round to 0. The search then
    // covers the whole text and is still valid.
    EXPECT_EQ(r.err.find("reader lost", lost + 1), std::string::npos) << "reported once, not at every retry:\n"
                                                                      << r.err;
    EXPECT_NE(r.err.find("reader back"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("李测试"), std::string::npos) << r.out;
}

// A reader that trickles its replies a byte every 900 ms is never silent for a second; each
// command still ends at its reply's deadline, so an interrupt that comes while one is under
// way ends the watch about a second later at most.
TEST_F(Sdtcard, WatchEndsSoonAfterAnInterruptWhileAReplyTrickles)
{
    zzemu::Fault trickle(zzemu::FaultKind::ByteByByte);
    trickle.pauseMs = 900;
    emulator.update([&](zzemu::VirtualReader&, zzemu::FaultPlan& f) { f.setPermanent(trickle); });
    ToolProcess watch(args({"watch", "--port", server.slavePath()}));
    // Waits until the emulator has received a command, at most 500 rounds of 10 ms, about 5 s.
    // Signalled earlier, the watch might end before any reply was under way.
    for (int i = 0; i < 500 && emulator.frames().empty(); ++i)
        watch.collectFor(10);
    ASSERT_FALSE(emulator.frames().empty()) << "the watch sent no command";
    watch.collectFor(200); // the first reply bytes are trickling in
    const auto t0 = std::chrono::steady_clock::now();
    watch.signal(SIGINT);
    // The limit lies well above the 13 s of a whole reply, so a watch that waits for all of it is
    // still measured and fails on its time below.
    const ToolResult r = watch.finish(30000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(ms, 2000) << "the search's reply alone takes 13 s to trickle in";
}

TEST(SdtcardEmulate, ServesTheNamedCardWithTheNamedFaultUntilInterrupted)
{
    ToolProcess emulate({ZZ_SDTCARD, "emulate", "--card", "foreigner"});
    const std::string port = emulate.waitForLines(1, 5000);
    ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    // The line comes with its newline, so the last character is cut off to get the path.
    ToolResult r = runTool({ZZ_SDTCARD, "read", "--port", port.substr(0, port.size() - 1)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("SAMPLE, TESTPERSON"), std::string::npos) << r.out;
    emulate.signal(SIGINT);
    EXPECT_EQ(emulate.finish().exitCode, 0);

    // The value behind the equals sign is the status the reader answers with; it must come back in
    // the tool's message below.
    ToolProcess silent({ZZ_EMULATOR, "--card", "permit", "--fault", "fail-status=0x24"});
    const std::string silentPort = silent.waitForLines(1, 5000);
    r = runTool({ZZ_SDTCARD, "sam", "--port", silentPort.substr(0, silentPort.size() - 1)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("SAM status: the reader reported a failure status"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(0x24)"), std::string::npos) << r.err;
    silent.signal(SIGTERM);
    silent.finish();
}

// sdt-emulator ends on SIGTERM even while it is trickling out a reply (this one takes 9 s).
TEST(SdtEmulator, EndsOnTerminateWhileItSends)
{
    ToolProcess emulate({ZZ_EMULATOR, "--fault", "byte-by-byte=900"});
    const std::string line = emulate.waitForLines(1, 5000);
    ASSERT_FALSE(line.empty());
    // O_NOCTTY keeps the pty from becoming the controlling terminal of the test program.
    const int port = open(line.substr(0, line.size() - 1).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_NE(port, -1);
    // The command is written to the port directly, without sdtcard, so the test itself decides
    // when the reply begins and no other program has to be stopped.
    const std::vector<uint8_t> samStatus = zzemu::buildSdtCommand(0x11, 0xFF);
    ASSERT_EQ(write(port, samStatus.data(), samStatus.size()), ssize_t(samStatus.size()));
    pollfd first{port, POLLIN, 0};
    // Readable means that the first byte has come. With 900 ms between bytes the rest is still to
    // be sent, so the signal falls in the middle of the reply.
    EXPECT_EQ(poll(&first, 1, 2000), 1) << "the reply never began";
    const auto t0 = std::chrono::steady_clock::now();
    emulate.signal(SIGTERM);
    const ToolResult r = emulate.finish(30000);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    close(port);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Far below the 9 s of the reply: the emulator must leave the rest unsent.
    EXPECT_LT(ms, 1000);
}

// At line rate the base message alone (about 1.3 KiB) takes some 110 ms on the wire at 115200
// baud; unpaced the whole read takes a few milliseconds.
TEST(SdtcardEmulate, PacedReaderSendsAtLineRate)
{
    ToolProcess emulate({ZZ_SDTCARD, "emulate", "--pace"});
    const std::string port = emulate.waitForLines(1, 5000);
    const auto t0 = std::chrono::steady_clock::now();
    ToolResult r = runTool({ZZ_SDTCARD, "read", "--port", port.substr(0, port.size() - 1), "--baud", "115200"});
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // With a start and a stop bit a byte takes ten bits, so 115200 baud carry 11520 bytes a
    // second. The text and photo blocks alone, 256 + 1024 = 1280 bytes, need 111 ms. The bound has
    // only a lower side, so a slow machine cannot break it.
    EXPECT_GE(ms, 100) << "the reply did not wait for the wire";
    emulate.signal(SIGINT);
    EXPECT_EQ(emulate.finish().exitCode, 0);
}

TEST(SdtEmulator, RefusesBadArgumentsInOneLine)
{
    TempDir dir;
    // Missing values, unknown names and unknown options must all be refused before a port is
    // announced: standard output, where its path would stand, has to stay empty.
    const struct {
        std::vector<std::string> args;
        std::string words;
    } cases[] = {
        {{"--card"}, "--card needs a value"},
        {{"--fault"}, "--fault needs a value"},
        {{"--card", "bogus"},
         "no card named 'bogus' and no such card file (cards: resident, permit, foreigner, rare, none)"},
        {{"--card", dir.path.string()}, "cannot read " + dir.path.string() + ": Is a directory"},
        {{"--fault", "gremlins"}, "unknown fault 'gremlins'"},
        {{"--frob"}, "unknown argument '--frob'"},
#ifdef ZZ_EMULATOR_USB
        {{"--usb", "--readers", "many", "--", "true"}, "--readers takes 0 to 16, not 'many'"},
        {{"--usb", "--card"}, "--card needs a value"},
        {{"--usb", "--frob", "--", "true"}, "unknown argument '--frob'"},
        {{"--usb"}, "no command to run"},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::string> argv{ZZ_EMULATOR};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ToolResult r = runTool(argv);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(r.out, "");
        // Only the beginning is compared, as a message may go on, for example with the list of
        // known faults after 'gremlins'.
        EXPECT_EQ(r.err.rfind("sdt-emulator: " + c.words, 0), 0u) << r.err;
    }
    // Help that was asked for is a result: it goes to standard output and ends with 0, unlike the
    // refusals above.
    const ToolResult help = runTool({ZZ_EMULATOR, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: sdt-emulator", 0), 0u) << help.out;
}

#ifdef ZZ_EMULATOR_USB
TEST(SdtEmulatorUsb, HostsUsbReadersForAnotherProgram)
{
    // Everything behind the double dash is the command the emulator runs. It picks its reader by
    // serial number and asks for the second of two, so a --readers without effect would fail here.
    ToolResult r = runTool({ZZ_EMULATOR, "--usb", "--readers", "2", "--card", "permit", "--", ZZ_SDTCARD, "read",
                            "--usb", "ZZEMU0002", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("\"cardType\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("permit"), std::string::npos) << r.out;

    // The command's own exit status comes back (3: no such reader).
    EXPECT_EQ(runTool({ZZ_EMULATOR, "--usb", "--", ZZ_SDTCARD, "sam", "--port", "/nonexistent/tty"}).exitCode, 3);
    EXPECT_EQ(runTool({ZZ_EMULATOR, "--usb"}).exitCode, 2) << "no command: a usage error";
}
#endif

} // namespace

namespace {

// Chinese from LANGUAGE over C.UTF-8, which glibc always has and under which it honours
// LANGUAGE; under the C locale itself glibc ignores LANGUAGE, so that stays English.
const std::vector<std::string> kChinese{"LC_ALL=C.UTF-8", "LANGUAGE=zh_CN"};
// Differs from kChinese in LC_ALL alone, so Chinese in this environment would mean that the tool
// looked at LANGUAGE by itself.
const std::vector<std::string> kCLocale{"LC_ALL=C", "LANGUAGE=zh_CN"};

// The terminal columns of a UTF-8 line: two for a Chinese or full-width character.
size_t columnsOf(const std::string& line)
{
    size_t n = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of the form 10xxxxxx continue a character and are not counted. The lead bytes 0xE3
        // to 0xE9 cover U+3000 to U+9FFF, and 0xEF takes in the full-width forms; these count two
        // columns. "李a" has four bytes and gives 2 + 1 = 3. Curly quotes begin with 0xE2 and count
        // as one.
        if ((byte & 0xC0) != 0x80)
            n += (byte >= 0xE3 && byte <= 0xE9) || byte == 0xEF ? 2 : 1;
    }
    return n;
}

} // namespace

// The same runs in English and in Chinese: the same exit code, the words of each language, and
// the card's labels as the card prints them, each value in the same column.
TEST_F(Sdtcard, SpeaksChineseUnderAChineseLocaleWithTheSameExitCodes)
{
    const std::string port = server.slavePath();
    const std::vector<std::string> read{"read", "--port", port};
    // english and chinese are the same piece of output in the two languages. Labels are padded by
    // columns, not by bytes or characters: "ethnic group" and "公民身份号码" both take 12 columns, the
    // latter with six characters in 18 bytes, and both are followed by five spaces.
    const struct {
        const char* card; // nullptr: an empty field
        std::vector<std::string> args;
        int exitCode;
        std::string english, chinese;
    } cases[] = {
        {"resident", read, 0, "card type        resident identity card (' ')\n",
         "证件类型         居民身份证（“ ”）\n"},
        {"resident", read, 0, "name             李测试\n", "姓名             李测试\n"},
        {"resident", read, 0, "sex              male (1)\n", "性别             男 (1)\n"},
        {"resident", read, 0, "ethnic group     Han (01)\n", "民族             汉 (01)\n"},
        {"resident", read, 0, "date of birth    1990-01-01\n", "出生             1990-01-01\n"},
        {"resident", read, 0, "address          示例省", "住址             示例省"},
        {"resident", read, 0, "id number        99999919900101000X\n", "公民身份号码     99999919900101000X\n"},
        {"resident", read, 0, "issued by        样本市", "签发机关         样本市"},
        {"resident", read, 0, "valid from       2020-01-01\n", "有效期限（起）   2020-01-01\n"},
        {"resident", read, 0, "valid to         2040-01-01\n", "有效期限（止）   2040-01-01\n"},
        {"resident", read, 0, "blocks           text 256 bytes, photo 1024 bytes\n",
         "数据块           文字 256 字节，照片 1024 字节\n"},
        {"permit", read, 0, "pass number      H99999999\n", "通行证号码       H99999999\n"},
        {"permit", read, 0, "issue count      01\n", "签发次数         01\n"},
        {"permit", read, 0, "Hong Kong/Macau/Taiwan residence permit", "港澳台居民居住证"},
        {"foreigner", read, 0, "name (English)   SAMPLE, TESTPERSON\n", "英文姓名         SAMPLE, TESTPERSON\n"},
        {"foreigner", read, 0, "name (Chinese)   样本测试\n", "中文姓名         样本测试\n"},
        {"foreigner", read, 0, "country          ZZZ (not in the code table)\n",
         "国籍             ZZZ（代码表中没有）\n"},
        {"foreigner", read, 0, "permit number    ZZZ999900000001\n", "证件号码         ZZZ999900000001\n"},
        {"foreigner", read, 0, "issued           2023-03-15\n", "签发日期         2023-03-15\n"},
        {"resident",
         {"sam", "--port", port},
         0,
         "SAM status       working (0x90)\n",
         "安全模块状态     工作正常（0x90）\n"},
        {"resident", {"icc", "find", "--port", port}, 0, "card type        0004\n", "卡类型           0004\n"},
        {nullptr, read, 4, "sdtcard: no card in the field\n", "sdtcard: 读卡器上没有证件\n"},
        {nullptr,
         {"read"},
         2,
         "name the reader with --port PATH",
         "请用 --port 路径 [--baud N] 或 --usb [序列号] 指定读卡器"},
        {nullptr,
         {"read", "--port", "/nonexistent/ttyZZ0"},
         3,
         "cannot open /nonexistent/ttyZZ0: no such port or device",
         "无法打开 /nonexistent/ttyZZ0：没有这个串口或设备"},
        {nullptr, {"read", "--port", port, "--baud", "fast"}, 2, "not 'fast'", "而不是“fast”"},
        {nullptr, {"frob"}, 2, "unknown command 'frob'", "没有“frob”这个命令"},
        {nullptr,
         {"serve", "--port", port, "--allow-origin", "desk.example"},
         2,
         "'desk.example' is not an origin",
         "“desk.example”不是来源"},
        {nullptr, {"read", "--help"}, 0, "Exit codes:\n  0  success\n", "退出码：\n  0  成功\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english);
        // Sets the field anew for each row, so a row does not depend on the one before it and rows
        // can be added anywhere.
        emulator.update([&](zzemu::VirtualReader& r, zzemu::FaultPlan&) {
            if (c.card != nullptr)
                r.card.insert(sample(c.card));
            else
                r.card.remove();
        });
        const ToolResult english = runTool(args(c.args));
        const ToolResult chinese = runTool(args(c.args), kChinese);
        // The third run repeats the first with LANGUAGE set to Chinese under the C locale, and
        // must come out in English all the same.
        const ToolResult cLocale = runTool(args(c.args), kCLocale);
        EXPECT_EQ(english.exitCode, c.exitCode) << english.err;
        EXPECT_EQ(chinese.exitCode, c.exitCode) << chinese.err;
        EXPECT_EQ(cLocale.exitCode, c.exitCode) << cLocale.err;
        EXPECT_NE((english.out + english.err).find(c.english), std::string::npos) << english.out << english.err;
        EXPECT_NE((cLocale.out + cLocale.err).find(c.english), std::string::npos) << cLocale.out << cLocale.err;
        EXPECT_NE((chinese.out + chinese.err).find(c.chinese), std::string::npos) << chinese.out << chinese.err;
        // The English words must be gone, not merely joined by the Chinese ones. Hence the two
        // texts of a row have to differ: a value that is alike in both languages cannot make a row
        // by itself.
        EXPECT_EQ((chinese.out + chinese.err).find(c.english), std::string::npos) << chinese.out << chinese.err;
    }
}

// The JSON is for programs: byte for byte the same in any language.
TEST_F(Sdtcard, JsonIsTheSameInEveryLanguage)
{
    // Goes through all three kinds of card, since each has members of its own that a translation
    // could slip into.
    for (const CardCase& c : cardCases()) {
        insert(sample(c.card));
        for (const std::vector<std::string>& extra :
             {std::vector<std::string>{"--json"}, {"--json", "--fingerprint"}}) {
            const ToolResult english = read(extra);
            const ToolResult chinese = read(extra, kChinese);
            ASSERT_EQ(english.exitCode, 0) << english.err;
            EXPECT_EQ(chinese.exitCode, 0) << chinese.err;
            // Compares the raw text and not the parsed values, so the order of the members and the
            // spacing must agree as well.
            EXPECT_EQ(chinese.out, english.out) << c.card;
            // "photoError" is in words, yet in English as the JSON always has it.
            EXPECT_NE(chinese.out.find("\"the photo decoder module libwlt.so is not installed"), std::string::npos)
                << chinese.out;
        }
    }
    const ToolResult english = runTool(args({"sam", "--port", server.slavePath(), "--json"}));
    EXPECT_EQ(english.exitCode, 0) << english.err;
    // The status that sam puts into Chinese words in its text output must stay as it is in the
    // JSON.
    EXPECT_EQ(runTool(args({"sam", "--port", server.slavePath(), "--json"}), kChinese).out, english.out);
}

// Chinese has no spaces between words: the help breaks its lines between characters, within
// 80 columns, and never starts a line with a closing mark or ends one with an opening mark.
TEST_F(Sdtcard, ChineseHelpFitsItsColumnsAndBreaksBetweenCharacters)
{
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{}, {"list"}, {"read"}, {"icc", "write"}, {"serve"}, {"emulate"}}) {
        std::vector<std::string> a = command;
        a.push_back("--help");
        const ToolResult r = runTool(args(a), kChinese);
        SCOPED_TRACE(a.front());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("用法: sdtcard"), std::string::npos) << r.out;
        std::istringstream lines(r.out);
        // A line has as many columns as bytes only if it is plain ASCII, as a Chinese character
        // has three bytes and two columns. The test below uses this to recognise the English lines
        // of the emulate help.
        for (std::string line; std::getline(lines, line);) {
            // The emulator's own lists of cards and faults are English words of their own.
            if (a.front() == "emulate" && columnsOf(line) == line.size())
                continue;
            // Measured in columns: 40 Chinese characters are 120 bytes but just fill the 80
            // columns.
            EXPECT_LE(columnsOf(line), 80u) << "'" << line << "'";
            // For an empty or blank line find_first_not_of gives npos. min turns that into the
            // line's length, for which substr returns an empty string; with npos it would throw.
            const std::string text = line.substr(std::min(line.find_first_not_of(' '), line.size()));
            for (const char* closing : {"，", "。", "；", "：", "、", "）"})
                EXPECT_NE(text.rfind(closing, 0), 0u) << "'" << line << "'";
            // Both marks take three bytes in UTF-8, hence the 3. The size is tested first so that
            // the subtraction cannot wrap round on a shorter text.
            for (const char* opening : {"（", "“"})
                EXPECT_FALSE(text.size() >= 3 && text.compare(text.size() - 3, 3, opening) == 0) << "'" << line << "'";
        }
    }
    const std::string help = runTool(args({"read", "--help"}), kChinese).out;
    // The option and its PATH stay as they are; only the text beside them is translated.
    EXPECT_NE(help.find("  --port PATH                 读卡器的串口"), std::string::npos) << help;
}
