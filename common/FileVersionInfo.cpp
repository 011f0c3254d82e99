/*
 * Reads a file's version resource into fixed version numbers and four product-version numbers.
 * Create and CreateForModule fill them, Reset zeros them, and FormatVersion writes the file
 * version as dotted text.
 */
#include "common/FileVersionInfo.h"

#include "common/VYRSimpleArrayT.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Every field starts at zero, as Reset leaves it.
CFileVersionInfo::CFileVersionInfo() : m_fixedInfo{}, m_productVersion{} {}

CFileVersionInfo::~CFileVersionInfo() = default;

void CFileVersionInfo::Reset()
{
    std::memset(&m_fixedInfo, 0, sizeof m_fixedInfo);
    std::memset(m_productVersion, 0, sizeof m_productVersion);
}

BOOL CFileVersionInfo::Create(const char* fileName)
{
    // Fields start at zero on every call, so a FALSE result leaves no values from an earlier file.
    Reset();
    try
    {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(fileName, &handle);
        if (size == 0)
            return FALSE;
        CVYRSimpleArrayT<BYTE> block(size);
        if (!GetFileVersionInfoA(fileName, handle, size, block.GetData()))
            return FALSE;
        // The product version is read before the fixed block, so it is kept even when the
        // fixed-info query then fails.
        ReadProductVersion(block.GetData());
        void* fixed = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(block.GetData(), "\\", &fixed, &length) || length != sizeof(VS_FIXEDFILEINFO))
            return FALSE;
        std::memcpy(&m_fixedInfo, fixed, sizeof m_fixedInfo);
        return TRUE;
    }
    catch (...)
    {
        return FALSE;
    }
}

BOOL CFileVersionInfo::CreateForModule(HMODULE module)
{
    const std::string fileName = GetModuleFileNameOf(module);
    if (fileName.empty())
    {
        // Create is not reached here, so the fields are zeroed in this branch.
        Reset();
        return FALSE;
    }
    return Create(fileName.c_str());
}

void CFileVersionInfo::ReadProductVersion(const void* block)
{
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length) || length < 2 * sizeof(WORD))
        return;
    WORD translation[2];
    std::memcpy(translation, value, sizeof translation);
    char name[64];
    // Translation words 0x0409 and 0x04b0 give "\StringFileInfo\040904b0\ProductVersion".
    std::snprintf(name, sizeof name, "\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0],
                  translation[1]);
    if (!VerQueryValueA(block, name, &value, &length) || length == 0 ||
        *static_cast<const char*>(value) == '\0')
        return;
    // strnlen caps the text at the reported length in case no terminator falls within it.
    std::string text(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
    std::memset(m_productVersion, 0, sizeof m_productVersion);
    // Pieces between "." and ","; runs of separators count as one, as the C runtime's tokeniser
    // splits them.
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part)
    {
        at = text.find_first_not_of(".,", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = text.find_first_of(".,", at);
        const std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // "2,,5" gives 2, 5, 0, 0; a piece that is not a number gives 0 through atoi.
        m_productVersion[part] = static_cast<WORD>(std::atoi(piece.c_str()));
        at = end;
    }
}

void CFileVersionInfo::FormatVersion(std::string& text, int parts) const
{
    const DWORD high = m_fixedInfo.dwFileVersionMS;
    const DWORD low = m_fixedInfo.dwFileVersionLS;
    // The text is appended to, not replaced; with MS 0x00030002, LS 0x00010000 and three parts,
    // "3.2.1" is added, and any parts value below 2 gives only the major number.
    text += std::to_string(high >> 16);
    if (parts >= 2)
        text += "." + std::to_string(high & 0xFFFF);
    if (parts >= 3)
        text += "." + std::to_string(low >> 16);
    if (parts >= 4)
        text += "." + std::to_string(low & 0xFFFF);
}
