#pragma once
// The template and dynamic files as the engine reads them for each message: read once and kept
// while the file stays as it was (same file, size, modification and change time), so that a
// service handling many messages does not read and convert the same files again for each. A file
// changed within the last seconds is read afresh every time: a change within the file system's
// time granularity would otherwise go unseen.

#include <string>

class CTemplateFiles
{
public:
    // The file's text as CTextFile::ReadTextFile gives it; throws as that does.
    static void Read(const std::string& path, std::u16string& text);
};
