#pragma once
// Count and file names of a message's own attachments, as the CDO message reported them, for the
// attachment placeholders of the template parsers. The processor fills one per message before it
// attaches any file of the rule, so the rule's own files are never counted; the preview uses an
// empty one.

#include "common/StrVector.h"
#include "platform/win32/WinTypes.h"

#include <string>

class CMessageAttachments
{
public:
    CMessageAttachments() = default;

    // Count 0, no names.
    void Clear();

    // The number of attachments that CDO reported; it may exceed the names read when reading a
    // name failed.
    LONG GetCount() const { return m_count; }
    void SetCount(LONG count) { m_count = count; }

    // The attachments' file names in CDO's order (an attachment without a name adds "").
    const CStrVector<0>& GetNames() const { return m_names; }
    void AddName(const std::string& name) { m_names.push_back(name); }

private:
    LONG m_count = 0;
    CStrVector<0> m_names;
};
