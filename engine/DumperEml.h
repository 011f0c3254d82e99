#pragma once
// The EML trace copy of a processed message: its whole raw content as the SMTP service holds it
// after the engine's save, written to the folder that the registry value "Eml" names, with
// summary properties.

#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"
#include "platform/smtpsvc/MailMsg.h"

#include <string>

class CDumperEml
{
public:
    using CLog = CVYRReportFile2T<FreeThreadedModel>;

    // Keeps the message id, the sender text without its double quotes, the CDO message (one
    // reference), the SMTP message (not owned) and the log (not owned; may be null), and reads
    // the folder.
    CDumperEml(std::string messageId, std::string sender, CComPtrT<IMessage> message,
               IMailMsgProperties* content, CLog* log);
    CDumperEml(const CDumperEml&) = delete;
    CDumperEml& operator=(const CDumperEml&) = delete;
    virtual ~CDumperEml() = default;

    // Writes the copy when the folder is set and the content is not empty. Failures of the
    // exception family become an error line.
    void Dump();

private:
    void WriteProperties(const std::string& path);

    std::string m_messageId;
    std::string m_sender;
    std::string m_folder;
    IMailMsgProperties* m_content;
    CComPtrT<IMessage> m_message;
    CLog* m_log;
};
