#pragma once
// The HTML trace copy of a processed message: its body as it leaves the engine, with a table of
// the main header fields after the body tag (a plain-text message becomes a page of its own),
// written to the folder that the registry value "Html" names, with summary properties.

#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"

#include <string>

class CDumperHtml
{
public:
    using CLog = CVYRReportFile2T<FreeThreadedModel>;

    // Keeps the message id, the sender text without its double quotes, the message (one
    // reference) and the log (not owned; may be null: nothing is logged then), and reads the
    // folder.
    CDumperHtml(std::string messageId, std::string sender, CComPtrT<IMessage> message, CLog* log);
    CDumperHtml(const CDumperHtml&) = delete;
    CDumperHtml& operator=(const CDumperHtml&) = delete;
    virtual ~CDumperHtml() = default;

    // Writes the copy when the folder is set. Failures of the exception family become an error
    // line; a COM error while reading the message leaves to the caller.
    void Dump();

    // The header table with its five fields filled.
    std::string BuildHeader();
    // The offset just after the ">" that closes the first body tag, or -1.
    static int FindBodyContentStart(const std::string& text);
    static std::string EscapeAngleBrackets(std::string text);
    // The plain text as HTML: "&", "<" and ">" escaped, CRs dropped, every LF a "<br>" and LF.
    static std::string PlainTextToHtml(std::string text);
    // Writes the file and its summary properties and logs the result.
    void WriteHtmlFile(std::string text);

private:
    std::string m_messageId;
    std::string m_sender;
    std::string m_folder;
    CComPtrT<IMessage> m_message;
    CLog* m_log;
};
