// SPDX-License-Identifier: Apache-2.0
#include "files.h"

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace sdtcard {

bool writeFile(const std::string& path, const std::vector<unsigned char>& data, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Saved before fclose, which may change errno even when it succeeds.
    int cause = errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here after a
    // complete fwrite. If the write had failed already, its own cause is kept.
    if (f != nullptr && std::fclose(f) != 0 && ok) {
        ok = false;
        cause = errno;
    }
    if (!ok)
        error = format(tr("cannot write %s: %s"), path.c_str(), std::strerror(cause));
    return ok;
}

bool writeBlocks(const std::string& dir, const CardBlocks& blocks, std::string& error)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = format(tr("cannot create %s: %s"), dir.c_str(), ec.message().c_str());
        return false;
    }
    const std::string base = dir + "/";
    // Stops at the first failure, whose message stays in error; files written before it remain in
    // dir.
    return writeFile(base + "text.bin", blocks.text, error) && writeFile(base + "photo.wlt", blocks.photo, error) &&
           (!blocks.withFingerprint || writeFile(base + "fingerprint.bin", blocks.fingerprint, error));
}

} // namespace sdtcard
