/*
 * Writes a byte-for-byte copy of the SMTP message's content to an .eml file in the trace folder,
 * then the summary properties beside it. Dump reads the content size, reads that many bytes from
 * offset zero into a buffer, writes what was read to the file that CreateTraceCopy opens, and only
 * then passes the path to WriteProperties. A failure along the way is thrown as the exception
 * family and becomes one error line.
 */
#include "engine/DumperEml.h"

#include "engine/TraceCopy.h"
#include "platform/com/ComError.h"
#include "platform/win32/SystemMessage.h"

#include <vector>

CDumperEml::CDumperEml(std::string messageId, std::string sender, CComPtrT<IMessage> message,
                       IMailMsgProperties* content, CLog* log)
    : m_messageId(std::move(messageId)), m_sender(WithoutDoubleQuotes(std::move(sender))),
      m_folder(ReadTraceFolder("Eml")), m_content(content), m_message(std::move(message)), m_log(log)
{
}

void CDumperEml::Dump()
{
    if (m_folder.empty())
        return;
    try
    {
        DWORD size = 0;
        m_content->GetContentSize(&size, nullptr);
        if (size == 0)
            return;
        // Two zero bytes follow the content in the buffer; only the `read` bytes reach the file.
        std::vector<BYTE> content(std::size_t{size} + 2, 0);
        DWORD read = 0;
        m_content->ReadContent(0, size, &read, content.data(), nullptr);
        if (read == 0)
            return;

        std::string path;
        std::unique_ptr<CVYRFileWrite> file = CreateTraceCopy(m_folder, m_messageId, ".eml", path);
        if (!file->IsValid())
            CommonErrorTraits::ThrowError(GetLastError(), "Failed to create EML file.", "DumperEml", 60);
        if (!file->Write(content.data(), read) || !file->Close())
            CommonErrorTraits::ThrowError(GetLastError(), "Failed to write data to EML file.", "DumperEml",
                                          64);
        content = {};

        WriteProperties(path);
        if (m_log != nullptr)
            m_log->InfoFormat("\tMessage dumped [%s]", path.c_str());
    }
    catch (const CVYRException& exception)
    {
        if (m_log != nullptr)
            m_log->Error(exception.GetErrorText().c_str());
    }
}

void CDumperEml::WriteProperties(const std::string& path)
{
    WriteTracePropertiesGuarded(path, m_message.Get(), m_sender, m_log, TraceComErrors::Named);
}
