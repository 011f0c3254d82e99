// The rule file reader under any bytes. Properties: no input breaks it, and what it reads it
// writes so that reading and writing that again gives the same bytes (Write(Read(x)) is a fixed
// point of Read and Write).

#include "common/Jobs.h"
#include "common/VYRMemoryArchive.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzTempFolder.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace
{
std::string& InputPath()
{
    static std::string path;
    return path;
}

// The rules of the bytes, as the store reads its file, written back.
std::string ReadAndWrite(const std::string& bytes)
{
    std::ofstream(InputPath(), std::ios::binary | std::ios::trunc) << bytes;
    CVYRMemoryArchive archive;
    FUZZ_CHECK(archive.LoadFromFile(InputPath()));
    CJobs rules;
    rules.ReadRecords(archive);
    CVYRMemoryArchive written;
    rules.Write(written);
    return std::string(reinterpret_cast<const char*>(written.GetData()), written.GetSize());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string folder = MakeFuzzFolder("rules");
    InputPath() = folder + "/rules.dat";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string once = ReadAndWrite(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(ReadAndWrite(once) == once);
    return 0;
}
