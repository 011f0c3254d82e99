/*
 * Names cache files by a hash of their source path. Writes each one to a temporary file in the
 * same folder, which is renamed over the target only after every part has been written and the
 * file closed.
 */
#include "platform/adsi/CacheFile.h"

#include "platform/registry/Registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace
{
std::string CacheFolder()
{
    // The cache folder sits beside the registry folder, so "/r/registry" would give "/r/cache".
    std::string folder = GetRegistryFolder();
    folder.resize(folder.rfind('/'));
    return folder + "/cache";
}

bool WriteAll(int descriptor, std::string_view bytes)
{
    while (!bytes.empty())
    {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}
} // namespace

std::string CCacheFile::PathFor(std::string_view prefix, const std::string& sourcePath,
                                std::string_view suffix)
{
    // FNV-1a: a stable name for the path (the cache file itself names the file it was made from).
    std::uint64_t hash = 14695981039346656037ull;
    for (const unsigned char byte : sourcePath)
        hash = (hash ^ byte) * 1099511628211ull;
    char digits[17];
    // Sixteen hex digits plus the NUL fill the 17-byte buffer.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return CacheFolder() + "/" + std::string(prefix) + digits + std::string(suffix);
}

bool CCacheFile::WriteAtomically(const std::string& path, std::initializer_list<std::string_view> parts,
                                 mode_t mode)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    // Only the last folder level is made; one that already exists is accepted.
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    std::string temporary = path + ".XXXXXX";
    const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // fchmod sets the exact mode whatever mkostemp and the umask gave the file. Once written is
    // false, the && skips the remaining parts.
    bool written = fchmod(descriptor, mode) == 0;
    for (const std::string_view part : parts)
        written = written && WriteAll(descriptor, part);
    const bool closed = close(descriptor) == 0;
    // With the temporary in the same folder, rename replaces the target in one step. close is
    // checked because a write error can first show there.
    if (written && closed && rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}
