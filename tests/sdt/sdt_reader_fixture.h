// SPDX-License-Identifier: Apache-2.0
// A reader on a pty with a sample card at hand, crafted replies, and sentinel-filled outputs
// for checking that a command wrote nothing.
#pragma once

#include "reader_fixture.h"
#include "sdt_wire.h"

#include <array>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes hexBytes(const char* hex)
{
    Bytes out;
    for (const char* p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return out;
}

inline zzemu::CardModel sampleCard(const char* name)
{
    zzemu::CardModel card;
    std::string error;
    EXPECT_TRUE(zzemu::loadCardFile(std::string(ZZ_CARDS_DIR) + "/" + name, card, error)) << error;
    return card;
}

inline bool fileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

inline Bytes fileBytes(const std::string& path)
{
    Bytes out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            out.push_back(uint8_t(c));
        std::fclose(f);
    }
    return out;
}

// Output buffers and lengths filled with a sentinel, and file paths in a fresh directory.
struct Outputs {
    static constexpr unsigned char kFill = 0xEE;
    static constexpr unsigned kLenFill = 0xDEADBEEF;
    static constexpr size_t kBufSize = 8192;

    std::array<Bytes, 8> bufs;
    std::array<unsigned, 3> lens;
    int rawLen = int(kLenFill);
    std::string dir;

    Outputs()
    {
        for (Bytes& b : bufs)
            b.assign(kBufSize, kFill);
        lens.fill(kLenFill);
        char tmpl[] = "/tmp/zz-sdt-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Outputs()
    {
        for (int i = 0; i < 3; ++i)
            unlink(path(i).c_str());
        rmdir(dir.c_str());
    }
    unsigned char* b(int i) { return bufs[size_t(i)].data(); }
    char* c(int i) { return reinterpret_cast<char*>(b(i)); }
    unsigned* l(int i) { return &lens[size_t(i)]; }
    std::string path(int i) const { return dir + "/block" + std::to_string(i); }
    char* p(int i)
    {
        paths[size_t(i)] = path(i);
        return &paths[size_t(i)][0];
    }
    // Bytes of buffer i that differ from the sentinel.
    size_t written(int i) const
    {
        size_t n = 0;
        for (unsigned char x : bufs[size_t(i)])
            n += x != kFill;
        return n;
    }
    bool untouched() const
    {
        for (int i = 0; i < int(bufs.size()); ++i)
            if (written(i) != 0)
                return false;
        for (unsigned l : lens)
            if (l != kLenFill)
                return false;
        for (int i = 0; i < 3; ++i)
            if (fileExists(path(i)))
                return false;
        return rawLen == int(kLenFill);
    }

private:
    std::array<std::string, 3> paths;
};

class SdtReader : public ReaderOnPty {
protected:
    // Puts a sample card in the field, already selected, so reads answer at once.
    void insertSelected(const char* name = "resident.card")
    {
        insert(sampleCard(name));
        emulator.withReader([](zzemu::VirtualReader& r) { r.card.selected = true; });
    }
    void insert(const zzemu::CardModel& card)
    {
        emulator.withReader([&](zzemu::VirtualReader& r) { r.card.insert(card); });
    }
    // A copy of the card in the field, as the reader would answer from it.
    zzemu::CardModel cardInField()
    {
        return emulator.withReader([](zzemu::VirtualReader& r) { return r.card.card; });
    }
    // The next command gets exactly this reply instead of the emulator's own answer.
    void answerNext(uint8_t sw3, const Bytes& data = {})
    {
        zzemu::Fault reply(zzemu::FaultKind::Replaced);
        reply.extra = zzemu::buildSdtReply({sw3, data});
        emulator.pushFault(reply);
    }
    Bytes onlyFrame()
    {
        auto frames = emulator.frames();
        EXPECT_EQ(frames.size(), 1u);
        return frames.empty() ? Bytes{} : frames.back().bytes;
    }
};
