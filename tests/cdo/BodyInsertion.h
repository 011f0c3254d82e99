#pragma once
// A rule's disclaimers put into one body of a message as the engine puts them, with nothing from
// the directory and no attachments; what the inserter says it did.

#include "common/Job.h"
#include "common/MessageAttachments.h"
#include "common/SenderDirectoryData.h"
#include "engine/HtmlDisclaimerInserter.h"
#include "engine/InlineImagesProcessor.h"
#include "engine/TextDisclaimerInserter.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"

struct BodyInsertion
{
    int added = 0;
    LONG replacements = 0;
};

inline BodyInsertion InsertIntoBody(CComPtrT<IMessage>& message, const CJob& rule, bool html,
                                    CProcessorLog& log)
{
    const CSenderDirectoryData sender;
    const CMessageAttachments attachments;
    BodyInsertion insertion;
    if (html)
    {
        CInlineImagesProcessor images;
        CHtmlDisclaimerInserter inserter(rule, sender, attachments, images, log);
        insertion.added = inserter.Insert(message);
        insertion.replacements = inserter.GetReplacementsCount();
    }
    else
    {
        CTextDisclaimerInserter inserter(rule, sender, attachments, log);
        insertion.added = inserter.Insert(message);
        insertion.replacements = inserter.GetReplacementsCount();
    }
    return insertion;
}
