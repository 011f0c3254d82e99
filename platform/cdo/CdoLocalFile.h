#pragma once
// A local file named by the URL of AddAttachment or AddRelatedBodyPart: a path or a file:// URL.
// Other schemes are refused and never fetched. A path that does not name a file as it stands is
// looked for as the Windows file system would find it: backslashes as separators, and letter case
// ignored where no entry has the exact name.

#include "platform/com/ComBase.h"

#include <string>

class CCdoLocalFile
{
public:
    // Reads the whole file. On failure returns the code and leaves the description.
    HRESULT Read(const std::u16string& url);

    const std::string& Contents() const { return m_contents; }
    // The last element of the path, UTF-8.
    const std::string& Name() const { return m_name; }
    // The media type that the file name's extension stands for.
    std::string MediaType() const;

private:
    std::string m_contents;
    std::string m_name;
};
