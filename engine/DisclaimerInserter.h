#pragma once
// The insertion of a rule's disclaimers into one body of a message, as the plain-text and the
// HTML body share it: the rule's global replacements over the body, the bottom template and the
// dynamic file joined into one disclaimer, its placing (before a marker phrase or at
// "@@DISCLAIMER@@" as the rule says, else at the end), the top template, and the body written
// back only when something was added. The kinds say how their texts are filled and where the
// ends of their bodies lie.

#include "common/Job.h"
#include "common/MessageAttachments.h"
#include "common/Parser.h"
#include "common/SenderDirectoryData.h"
#include "engine/BodyPieces.h"
#include "engine/Bstr.h"
#include "include/ISMTPSinkProcessor.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class CDisclaimerInserter
{
public:
    CDisclaimerInserter(const CJob& rule, const CSenderDirectoryData& senderData,
                        const CMessageAttachments& attachments, CProcessorLog& log);
    CDisclaimerInserter(const CDisclaimerInserter&) = delete;
    CDisclaimerInserter& operator=(const CDisclaimerInserter&) = delete;
    virtual ~CDisclaimerInserter() = default;

    // Adds the disclaimers to the body; 1 when something was added and the body written.
    int Insert(CComPtrT<IMessage>& message);
    // Places a finished disclaimer into a body; a null disclaimer counts as empty.
    std::u16string Place(std::u16string_view body, const char16_t* disclaimer) const;
    // The replacements that the fills made, as the result line counts them.
    LONG GetReplacementsCount() const { return m_replacements; }
    // Called by Insert once the templates are filled, before the body's room is taken: nothing
    // of the sender is read after it, so a caller with no more templates to fill can give the
    // sender's data back rather than hold it beside the body.
    void WhenTemplatesFilled(std::function<void()> filled) { m_templatesFilled = std::move(filled); }

protected:
    // What the rule says for this kind of body.
    virtual bool UsesTemplates() const = 0;
    virtual std::string BottomTemplatePath() const = 0;
    virtual std::string TopTemplatePath() const = 0;
    virtual std::string DynamicFilePath() const = 0;
    virtual const CReplacements& Replacements() const = 0;
    virtual const CStrVector<0>& Markers() const = 0;
    virtual int Umlauts() const = 0;

    // The body's property and how a failed write back is logged.
    using BodyReader = HRESULT (IMessage::*)(BSTR*);
    using BodyWriter = HRESULT (IMessage::*)(BSTR);
    virtual BodyReader BodyGetter() const = 0;
    virtual BodyWriter BodySetter() const = 0;
    virtual const char* WriteFailedText() const = 0;
    // How an unknown failure to read the bottom template or the dynamic file is logged.
    virtual const char* UnknownReadErrorFormat() const = 0;

    // The parser of this kind, in HTML mode or not, and its parse of a whole text.
    virtual CParser& Parser() = 0;
    virtual bool IsHtml() const = 0;
    virtual std::u16string Parse(std::u16string_view text) = 0;

    // A template read from the path made ready and filled; the dynamic file made ready unfilled.
    virtual std::u16string PrepareTemplate(const std::u16string& text, const std::string& path) = 0;
    virtual std::u16string PrepareDynamicFile(const std::u16string& text) = 0;
    // What goes between the bottom disclaimer and the dynamic file.
    virtual std::u16string DynamicFileSeparator() const = 0;
    // What surrounds a disclaimer placed before a marker phrase; the disclaimer is taken in, so
    // that the body's piece is the only copy of it.
    virtual std::u16string AtMarker(std::u16string disclaimer) const = 0;
    // The start of the body's end tag that the end placing looks for; empty for none.
    virtual std::u16string_view EndTag() const { return {}; }
    // The disclaimer placed at the end of a body that had no place marked in it, no more than
    // AtMarker adds; `endTag` is the first position of EndTag() in the body (npos for none).
    virtual void AtEnd(CBodyPieces& body, std::u16string disclaimer, std::size_t endTag) const = 0;
    // The filled top template placed into the body.
    virtual void PlaceTop(CBodyPieces& body, std::u16string top) const = 0;
    // What the message grows by beside this body for what the templates brought (the pictures
    // the HTML sends inline), at most.
    virtual std::size_t AttachedSize() const { return 0; }
    // What filling the body does to it where the parser found nothing to fill in.
    virtual void FillLeftUnchanged(CBodyPieces& /*body*/) const {}

    // Parse of a template, counted among the replacements.
    std::u16string Fill(std::u16string_view text);
    void CountReplacements(LONG count) { m_replacements += count; }
    const CMessageAttachments& Attachments() const { return m_attachments; }

    const CJob& m_rule;

private:
    // Where the body read lies while it is placed into: lent by the message, or read as a BSTR,
    // or made anew by the replacements; or lent bytes still to be filled, `filledSize` of them.
    struct CBodyHolder
    {
        CComPtrT<IMessageBodyBytes> lender;
        CBstr read;
        std::u16string replaced;
        bool fillPending = false;
        std::string_view unfilled;
        std::size_t filledSize = 0;
    };

    // The rule's replacement table into the parser, once for the body and the templates; the
    // parser reads no sender data until PrepareTemplateParser.
    void LoadReplacementTable();
    // The body, with the replacement table applied when the rule has one; an empty body with
    // the holder's fill pending for lent HTML that the table changes (see FillLentBody).
    CBodyPieces ReadBody(IMessage* message, CBodyHolder& holder);
    // The body through its property, filled as UTF-16 when the rule has a replacement table.
    CBodyPieces ReadBodyText(IMessage* message, CBodyHolder& holder);
    // The pending lent HTML body filled with the replacement entries as UTF-8, in room the
    // message lends in its place, with `added` bytes more for the message around it; through the
    // property when it lends none.
    CBodyPieces FillLentBody(IMessage* message, CBodyHolder& holder, std::size_t added);
    // At most what placing the disclaimer and the top template adds to the body, as UTF-8, and
    // what the message grows by beside it.
    std::size_t AddedSize(const std::u16string& disclaimer, const std::u16string& top) const;
    void PrepareTemplateParser();
    // The bottom template and the dynamic file, joined; `added` tells whether either had text.
    std::u16string BottomDisclaimer(bool& added);
    // The filled top template; false when the rule gives none or it has no text.
    bool PrepareTopTemplate(std::u16string& top);
    // The marker phrases as the body is searched for them (through the parser's replacement
    // table); none unless the rule inserts at a phrase.
    std::vector<std::u16string> MarkerPhrases(CParser& parser) const;
    void PlaceInto(CBodyPieces& body, std::u16string disclaimer,
                   const std::vector<std::u16string>& phrases) const;
    // `found`: the first positions of the phrases, then of the typed position (at `typed`). The
    // disclaimer is left as it was when the body marks no place.
    bool PlaceInMarkedBody(CBodyPieces& body, std::u16string& disclaimer,
                           const std::vector<std::size_t>& found, std::size_t typed) const;
    bool ReadTemplate(const std::string& path, std::u16string& text, const char* failedPrefix,
                      const char* unknownErrorFormat);
    // False, with the reason logged, when the message would not take the body.
    bool WriteBack(CComPtrT<IMessage>& message, CBodyPieces& body, CBodyHolder& holder);

    const CSenderDirectoryData& m_senderData;
    const CMessageAttachments& m_attachments;
    CProcessorLog& m_log;
    LONG m_replacements = 0;
    std::function<void()> m_templatesFilled;
};
