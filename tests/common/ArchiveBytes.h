#pragma once
// Archives from and to byte lists, through a real file as the rule store does it.

#include "TempFolder.h"

#include "common/VYRMemoryArchive.h"

#include <fstream>
#include <vector>

using Bytes = std::vector<BYTE>;

inline Bytes BytesOf(const CVYRMemoryBuffer& buffer)
{
    return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

// Loads the bytes into the archive with the cursor at their start; false when loading fails.
inline bool LoadBytes(CVYRMemoryArchive& archive, const Bytes& bytes)
{
    TempFolder folder;
    const std::string path = folder.File("archive.dat");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return archive.LoadFromFile(path);
}
