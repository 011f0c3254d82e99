#pragma once
// The version of a file or a loaded module from its version record, formatted as dotted decimal
// numbers: the log header shows the sink's and the CDO library's versions, the configuration
// interface its own.

#include "platform/win32/ModuleFile.h"
#include "platform/win32/VersionRecord.h"

#include <string>

class CFileVersionInfo
{
public:
    CFileVersionInfo();
    virtual ~CFileVersionInfo();

    // Sets the fixed block and the product version to zero.
    virtual void Reset();

    // Reads the version record of the file. TRUE when its fixed block was read; never throws.
    BOOL Create(const char* fileName);
    // The same for the file of a loaded module.
    BOOL CreateForModule(HMODULE module);

    // Appends the file version with 1 to 4 parts ("1.6.0" with 3); less than 1 counts as 1, more
    // than 4 as 4.
    void FormatVersion(std::string& text, int parts) const;

    const VS_FIXEDFILEINFO& FixedInfo() const { return m_fixedInfo; }
    // The numbers of the record's "ProductVersion" string, major first.
    const WORD* ProductVersion() const { return m_productVersion; }

private:
    void ReadProductVersion(const void* block);

    VS_FIXEDFILEINFO m_fixedInfo;
    WORD m_productVersion[4];
};
