// SPDX-License-Identifier: Apache-2.0
#include "reader_control.h"

#include "emulator_options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unistd.h>

namespace zzemu {

// Keeps references only, so the emulator and the server must outlive this object.
ReaderControl::ReaderControl(Emulator& emulator, PtyServer& server, std::string linkPath)
    : emulator_(emulator), server_(server), linkPath_(std::move(linkPath))
{
}

ReaderControl::~ReaderControl()
{
    // Only the link is removed here; the server is stopped by its owner.
    if (!linkPath_.empty())
        unlink(linkPath_.c_str());
}

bool ReaderControl::relink(std::string& error)
{
    if (linkPath_.empty())
        return true;
    // A new link beside the old one, renamed over it: a host never finds the path missing.
    const std::string fresh = linkPath_ + ".new";
    // A leftover from an interrupted run would make symlink() fail. Usually there is none, so the
    // result is ignored.
    unlink(fresh.c_str());
    if (symlink(server_.slavePath().c_str(), fresh.c_str()) != 0 || rename(fresh.c_str(), linkPath_.c_str()) != 0) {
        // The text is made before the cleanup, because unlink() can overwrite errno.
        error = "cannot make the link " + linkPath_ + ": " + std::strerror(errno);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

bool ReaderControl::plug(std::string& error)
{
    // start() succeeds when the server already runs, so a second plug keeps the same pty and only
    // renews the link.
    if (!server_.start()) {
        error = "no pseudo-terminal available";
        return false;
    }
    return relink(error);
}

void ReaderControl::unplug()
{
    // The link goes first, so a host that reacts to the hang-up by opening the path again does not
    // reach the old pty.
    if (!linkPath_.empty())
        unlink(linkPath_.c_str());
    server_.stop();
}

std::string ReaderControl::path() const
{
    // With a link this stays the same across unplug and plug, while the pty's own path may change.
    return linkPath_.empty() ? server_.slavePath() : linkPath_;
}

bool ReaderControl::run(const std::string& line, std::string& said)
{
    std::istringstream in(line);
    std::string command, argument, rest;
    in >> command >> argument;
    std::getline(in, rest);
    // Trailing blanks and a carriage return are let through, so lines ending in CR LF work; any
    // other text after the argument is refused.
    if (rest.find_first_not_of(" \t\r") != std::string::npos) {
        said = "'" + command + "' takes at most one argument";
        return false;
    }
    // Each command is matched together with whether it takes an argument, so "place" alone and
    // "remove x" both end in the unknown command branch.
    const bool bare = argument.empty();
    if (command == "place" && !bare) {
        std::string error;
        // The callback's result is passed back, and the reason for a refusal comes out through the
        // captured error.
        if (!emulator_.withReader([&](VirtualReader& r) { return insertCard(argument, r, error); })) {
            said = error;
            return false;
        }
        said = argument == "none" ? "the field is empty" : "card placed: " + argument;
    } else if (command == "remove" && bare) {
        emulator_.withReader([](VirtualReader& r) { r.card.remove(); });
        said = "card removed";
    } else if (command == "unplug" && bare) {
        unplug();
        said = "unplugged: the pty hung up";
    } else if (command == "plug" && bare) {
        std::string error;
        if (!plug(error)) {
            said = error;
            return false;
        }
        said = "plugged in: " + server_.slavePath() + (linkPath_.empty() ? "" : " behind " + linkPath_);
    } else if (command == "fault" && !bare) {
        Fault fault;
        // On failure the parser's message goes straight into said, so nothing is left to add.
        if (!parseFault(argument, fault, said))
            return false;
        // Replaces the permanent fault set before; faults do not add up.
        emulator_.update([&](VirtualReader&, FaultPlan& plan) { plan.setPermanent(fault); });
        said = "fault set: " + argument;
    } else if (command == "clear" && bare) {
        emulator_.update([](VirtualReader&, FaultPlan& plan) { plan.clear(); });
        said = "faults cleared";
    } else {
        // A line of blanks leaves command empty and is refused as well, so whoever sent it still
        // gets an answer.
        said = command.empty() ? "empty command" : "unknown command '" + line + "' (see --help)";
        return false;
    }
    return true;
}

std::string controlHelp()
{
    // This text is also printed by --help, and its list has to be kept in step with the branches
    // of run().
    return "Commands, one a line (on standard input with --commands, or on the --control-socket),\n"
           "each answered on standard error:\n"
           "  place CARD      put CARD in the field (a sample card, none, or a card file)\n"
           "  remove          take the card away\n"
           "  unplug          hang the pty up and remove the --link, as a pulled adapter does\n"
           "  plug            serve a new pty (behind the --link path again, when given)\n"
           "  fault KIND[=N]  spoil every reply with the fault from now on\n"
           "  clear           no more faults\n";
}

} // namespace zzemu
