// SPDX-License-Identifier: Apache-2.0
// Shared helpers for the log facility tests: stdout capture, a scratch directory as the
// working directory, and the process-wide log settings reset before every test.
#pragma once

#include "support/logprintf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace logtest {

struct LogSettings {
    int level;
    int type;
    std::string fileName;
};

// The settings as the library had them when the test program was loaded (these globals
// are constant-initialised, so they are already set while this is initialised).
inline const LogSettings kAtLoad{g_nLogLevel, g_nLogType, g_LogFileName};

inline std::string readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Redirects file descriptor 1 into a temporary file until text() is called.
class StdoutCapture {
public:
    StdoutCapture()
    {
        char name[] = "/tmp/zz_stdout_XXXXXX";
        fd_ = mkstemp(name);
        unlink(name);
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(fd_, STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    std::string text()
    {
        restore();
        std::string out;
        char buf[4096];
        ssize_t n;
        lseek(fd_, 0, SEEK_SET);
        while ((n = read(fd_, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    int fd_ = -1;
    int saved_ = -1;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_nLogLevel = kAtLoad.level;
        g_nLogType = kAtLoad.type;
        snprintf(g_LogFileName, sizeof g_LogFileName, "%s", kAtLoad.fileName.c_str());
        char tmpl[] = "/tmp/zz_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        std::filesystem::current_path(oldCwd);
        std::filesystem::remove_all(dir);
    }
    // Points the log at a file and selects file output at the given threshold.
    void logToFile(const std::filesystem::path& p, int level = 3)
    {
        std::string name = p.string();
        XConfigLog(level, 2, name.data());
    }
    // Names of the entries of a directory, sorted.
    static std::vector<std::string> entries(const std::filesystem::path& d)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(d))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir;
    std::filesystem::path oldCwd;
};

} // namespace logtest
