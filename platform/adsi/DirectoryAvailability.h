#pragma once
// Which directories are given up. A directory that left a step without an answer until its time
// limit has hung: every message would wait the whole limit for it. For the hold-off after that,
// new binds to it fail at once, each with the hold-off, the directory and its last error; meanwhile
// one background probe (see CDirectoryProbe) tries it again and ends the hold-off as soon as it
// answers. When the hold-off runs out without a probe (the probing process has ended), one bind at
// a time tries it again (the others still fail at once), and the first step that it answers
// brings it back. The state is shared by the processes of a platform root (see CHoldOffFile).
// Giving up and coming back are each reported once on the standard error stream.

#include "platform/adsi/DirectoryProbe.h"
#include "platform/adsi/DirectorySettings.h"
#include "platform/adsi/HoldOffFile.h"

#include <string>

class CDirectoryAvailability
{
public:
    // The one record of the process. It is never destroyed: a probe may still run while the
    // process ends.
    static CDirectoryAvailability& Instance();

    // Throws a CDirectoryError while the directory is given up and no new try is due; a bind that
    // is let through while it is given up is the one try.
    void Admit(const CDirectorySettings& settings);
    // The directory answered a step.
    void Answered(const CDirectorySettings& settings);
    // The directory gave no answer within the limit; the error says at which step.
    void FoundSilent(const CDirectorySettings& settings, const std::string& error);
    bool IsGivenUp(const CDirectorySettings& settings);

private:
    CDirectoryAvailability() = default;

    CHoldOffFile m_holdOffs;
    CDirectoryProbe m_probe;
};
