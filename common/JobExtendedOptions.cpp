/*
 * Compares, writes and reads a rule's five extended switches as one block of the rule record: a
 * DWORD block version, then one byte per switch, in an order that Read and CJob::ReadForChoosing
 * also follow.
 */
#include "common/JobExtendedOptions.h"

#include "common/VYRMemoryArchive.h"

namespace
{
// Written ahead of the five bytes; ReadForChoosing skips it as a DWORD.
constexpr DWORD kBlockVersion = 1;
}

bool CJobExtendedOptions::operator==(const CJobExtendedOptions& other) const
{
    return m_textLineBreak == other.m_textLineBreak && m_htmlLineBreak == other.m_htmlLineBreak &&
           m_suppressEmptyLines == other.m_suppressEmptyLines && m_inlineImages == other.m_inlineImages &&
           m_htmlBreaksInValues == other.m_htmlBreaksInValues;
}

CVYRMemoryArchive& CJobExtendedOptions::Write(CVYRMemoryArchive& archive) const
{
    return archive.WriteDword(kBlockVersion)
        .WriteByte(m_textLineBreak)
        .WriteByte(m_htmlLineBreak)
        .WriteByte(m_suppressEmptyLines)
        .WriteByte(m_inlineImages)
        .WriteByte(m_htmlBreaksInValues);
}

CVYRMemoryArchive& CJobExtendedOptions::Read(CVYRMemoryArchive& archive)
{
    DWORD version = 0;
    // The version is read only to step past it, so every block is taken as five bytes in Write's
    // order.
    return archive.ReadValue(version)
        .ReadValue(m_textLineBreak)
        .ReadValue(m_htmlLineBreak)
        .ReadValue(m_suppressEmptyLines)
        .ReadValue(m_inlineImages)
        .ReadValue(m_htmlBreaksInValues);
}
