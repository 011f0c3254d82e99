#pragma once
// The values of one disclaimer rule, apart from the rule's behaviour: a rule read only for
// choosing gets the rest of them from its record in one move when it is first used.

#include "common/JobExtendedOptions.h"
#include "common/OrgUnits.h"
#include "common/RefCountPtr.h"
#include "common/Replacements.h"
#include "common/SharedValue.h"
#include "common/StrVector.h"
#include "common/Users.h"
#include "platform/win32/WinTypes.h"

#include <string>

struct CJobFields
{
    // Values of the sender selection.
    enum SenderSelection : LONG
    {
        SenderSelectionAll = 0,
        SenderSelectionDomain = 1,
        SenderSelectionDirectoryField = 2,
        SenderSelectionUnitsAndSenders = 3,
    };

    BOOL m_active = 1;
    std::string m_name;
    BOOL m_useTextTemplates = 1;
    std::string m_textTemplateTop;
    std::string m_textTemplate;
    BOOL m_useHtmlTemplates = 1;
    std::string m_htmlTemplateTop;
    std::string m_htmlTemplate;
    BOOL m_insertBeforeMarker = 1;
    // The lists and tables are shared by the copies of a rule: a rule copied for one message
    // holds no list of its own.
    CSharedValue<CStrVector<0>> m_textMarkers;
    CSharedValue<CStrVector<0>> m_htmlMarkers;
    BOOL m_textUmlauts = 0;
    BOOL m_htmlUmlauts = 1;
    CSharedValue<CReplacements> m_textReplacements;
    CSharedValue<CReplacements> m_htmlReplacements;
    BOOL m_attachFiles = 0;
    CStrVector<0> m_attachments;
    CRefCountPtr<COrgUnits> m_orgUnits;
    CRefCountPtr<CUsers> m_senders;
    BOOL m_excludeSenders = 0;
    CRefCountPtr<CUsers> m_excludedSenders;
    CStrVector<1> m_subjectPhrases;
    CStrVector<1> m_bodyPhrases;
    BOOL m_excludeBySubject = 0;
    BOOL m_excludeByBody = 0;
    BOOL m_useDynamicFiles = 0;
    std::string m_dynamicTextFile;
    std::string m_dynamicHtmlFile;
    CJobExtendedOptions m_extendedOptions;
    BOOL m_excludeRecipientDomains = 0;
    CStrVector<0> m_excludedDomains;
    BOOL m_useValidity = 0;
    LONGLONG m_validUntil = 0;
    std::string m_senderFieldName;
    std::string m_senderFieldPattern;
    std::string m_senderDomain;
    LONG m_senderSelection = SenderSelectionUnitsAndSenders;
};
