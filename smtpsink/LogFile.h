#pragma once
// The agent's log, "VYRDisclaimer.log" in the sink library's folder: one object per process.

#include "include/VYRReportFile2T.h"

class CLogFile : public CVYRReportFile2T<FreeThreadedModel>
{
public:
    CLogFile() = default;
    ~CLogFile() override;

    std::string GetFileName() const override;
    std::string GetHeader() const override;
    std::string GetTimePrefix() const override;

    // Archives and empties the log when it is larger than limit, with every writer of it (threads
    // and other processes) held off meanwhile. archive copies the log by its path.
    CSharedLogFile::Rotation RotateIfLarger(std::uintmax_t limit, const std::function<bool()>& archive);
    // The size of the open log file; false when none is open.
    bool GetSize(std::uintmax_t& size);

    // The registry key whose default value names the CDO library.
    static constexpr const char* kCdoServerKey =
        "CLSID\\{CD000001-8B95-11D1-82DB-00C04FB1625D}\\InprocServer32";

private:
    static std::string GetCdoLibraryPath();
};

// The process's one log, built on the first call; never delete it.
CLogFile* GetLogFile();
