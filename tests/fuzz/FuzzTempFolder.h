#pragma once
// A folder of the fuzz target's own under /tmp, removed when the process ends.

#include "tests/fuzz/FuzzCheck.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string MakeFuzzFolder(const char* name)
{
    static std::string folder;
    std::string pattern = "/tmp/vyr-fuzz-" + std::string(name) + "-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    folder = pattern;
    std::atexit(
        []
        {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        });
    return folder;
}
