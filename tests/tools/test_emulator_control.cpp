// SPDX-License-Identifier: Apache-2.0
// The emulator programs changed while they run, through standard input and the control socket,
// with `sdtcard watch` following them.
#include "temp_dir.h"
#include "tool_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/un.h>

#include <thread>

namespace {

// One client of the control socket.
class ControlClient {
public:
    // The emulator may not be listening yet, so connecting is tried up to 500 times, 10 ms apart,
    // about 5 s in all. A connection that never comes about shows as a failed expectation in send.
    explicit ControlClient(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy writes no terminator. The zeroed address and the one byte held back supply it.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        for (int i = 0; i < 500 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0; ++i)
            usleep(10000);
    }
    ~ControlClient() { close(fd_); }
    // Sends one command and returns the answer line.
    std::string send(const std::string& command)
    {
        const std::string line = command + "\n";
        // MSG_NOSIGNAL turns writing to a closed peer into an error return; without it SIGPIPE
        // would end the whole test program.
        EXPECT_EQ(::send(fd_, line.data(), line.size(), MSG_NOSIGNAL), ssize_t(line.size()));
        std::string answer;
        char c = 0;
        // Reading single bytes takes nothing beyond the newline from the socket. A closed
        // connection or an error ends the loop too and gives what came so far, perhaps an empty
        // string.
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n')
            answer += c;
        return answer;
    }

private:
    int fd_ = -1;
};

// The search resumes one character after the start of a match, so overlapping matches count: "aa"
// is found twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(EmulatorControl, StandardInputChangesTheReaderAndEachCommandIsSaid)
{
    // The doubled backslashes leave \n for the shell's printf to turn into line ends. When printf
    // exits, the pipe closes, and that ends the emulator.
    const std::string script = "printf 'place permit\\nfault bogus\\nfault silence\\nclear\\nremove\\ndance\\n' | " +
                               std::string(ZZ_EMULATOR) + " --until-stdin-closes";
    ToolProcess emulator({"/bin/sh", "-c", script});
    const ToolResult r = emulator.finish();
    EXPECT_EQ(r.exitCode, 0) << "the end of standard input ends the emulator";
    // rfind from position 0 matches only at the very beginning. Standard output starts with the
    // pty's path, while the answers to the commands are looked for on standard error.
    EXPECT_EQ(r.out.rfind("/dev/pts/", 0), 0u) << r.out;
    for (const char* said : {"sdt-emulator: card placed: permit\n", "sdt-emulator: refused: unknown fault 'bogus'",
                             "sdt-emulator: fault set: silence\n", "sdt-emulator: faults cleared\n",
                             "sdt-emulator: card removed\n", "sdt-emulator: refused: unknown command 'dance'"})
        EXPECT_NE(r.err.find(said), std::string::npos) << said << " in:\n" << r.err;
}

// Plays the same sequence of changes against both programs that can host a reader, with one watch
// running throughout each.
TEST(EmulatorControl, WatchFollowsPlaceRemoveUnplugAndPlugThroughTheControlSocket)
{
    TempDir dir;
    const std::string link = (dir.path / "reader").string(), socketPath = (dir.path / "control").string();
    for (const char* program : {"sdt-emulator", "sdtcard emulate"}) {
        // Converting one side to std::string compares the characters; two const char* would
        // compare addresses.
        std::vector<std::string> command = program == std::string("sdt-emulator")
                                               ? std::vector<std::string>{ZZ_EMULATOR}
                                               : std::vector<std::string>{ZZ_SDTCARD, "emulate", "--card", "none"};
        command.insert(command.end(), {"--control-socket", socketPath, "--link", link});
        ToolProcess emulator(command);
        ASSERT_EQ(emulator.waitForLines(1, 5000), link + "\n") << program;
        ControlClient control(socketPath);
        ToolProcess watch({ZZ_SDTCARD, "watch", "--port", link, "--json"});
        // Gives the watch time to open the reader while the field is still empty.
        watch.collectFor(400);

        EXPECT_EQ(control.send("place resident"), "ok card placed: resident");
        watch.waitForLines(1, 5000);
        EXPECT_EQ(control.send("remove"), "ok card removed");
        // Leaves the field empty for a while, so that the watch can notice it and take the next
        // card as a new one.
        watch.collectFor(600);
        EXPECT_EQ(control.send("place permit"), "ok card placed: permit");
        watch.waitForLines(2, 5000);
        EXPECT_EQ(control.send("unplug"), "ok unplugged: the pty hung up");
        watch.collectFor(600);
        // Taken away while the reader is unplugged, so the permit is not there to be read a second
        // time once the reader is back.
        EXPECT_EQ(control.send("remove"), "ok card removed");
        EXPECT_EQ(control.send("plug").rfind("ok plugged in: /dev/pts/", 0), 0u);
        watch.collectFor(1500); // the reopening backs off to at most a second
        EXPECT_EQ(control.send("place foreigner"), "ok card placed: foreigner");
        watch.waitForLines(3, 5000);
        // A refused command gets an answer beginning with "error " and adds no card: the count of
        // three lines below would show another reading.
        EXPECT_EQ(control.send("place nowhere").rfind("error ", 0), 0u);
        watch.collectFor(600);

        watch.signal(SIGINT);
        const ToolResult w = watch.finish();
        EXPECT_EQ(w.exitCode, 0) << w.err;
        ASSERT_EQ(ToolProcess::countLines(w.out), 3u) << program << ": each card read once\n" << w.out;
        std::istringstream lines(w.out);
        std::string line;
        // One JSON line per card, in the order in which the cards were placed.
        for (const char* type : {"resident", "permit", "foreigner"}) {
            std::getline(lines, line);
            EXPECT_EQ(nlohmann::json::parse(line).at("cardType"), type) << program;
        }
        EXPECT_EQ(count(w.err, "reader lost"), 1u) << w.err;
        EXPECT_EQ(count(w.err, "reader back"), 1u) << w.err;

        emulator.signal(SIGTERM);
        const ToolResult e = emulator.finish();
        EXPECT_EQ(e.exitCode, 0) << program;
        EXPECT_NE(e.err.find("card placed: foreigner"), std::string::npos) << e.err;
        EXPECT_FALSE(std::filesystem::exists(socketPath)) << "the socket goes with the emulator";
        EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the emulator";
    }
}
