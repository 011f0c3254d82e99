#pragma once
// Fills a disclaimer template: every placeholder token ("%%VORNAME%%") is resolved from the
// sender's directory data, the message's attachments or the clock, or left as written; outside
// tokens the rule's active replacement entries are applied. Texts are UTF-16; directory values,
// attachment names and replacement entries are 8-bit text of the system code page and are
// converted where they meet the text.
//
// Use: construct; set sender data, attachment record, HTML mode and umlaut switch as needed;
// LoadReplacements; Parse once per text; read the counters after each parse. A parser with no
// sender data, no attachment record and no active replacement returns every text unchanged.

#include "platform/win32/WinTypes.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CMessageAttachments;
class CReplacements;
class CSenderDirectoryData;

class CParser
{
public:
    CParser();
    CParser(const CParser&) = delete;
    CParser& operator=(const CParser&) = delete;
    virtual ~CParser();

    // Adds the active entries of a rule's replacement table (value ending in "1"), each without
    // its flag character; an entry of the same search text is overwritten, the table is not
    // emptied first. Inactive entries ("0") and empty values are skipped.
    void LoadReplacements(const CReplacements& replacements);
    // Forgets the entries that LoadReplacements added, and gives their memory back.
    void ReleaseReplacements();
    // The same for the entries as Parse and LeavesUnchanged apply them: only Utf8FilledSize and
    // FillUtf8 still apply any.
    void ReleaseWideReplacements();

    // The filled text. Sets both counters.
    std::u16string Parse(std::u16string_view text);
    // Whether Parse would give the text, held as UTF-8 (or ISO-8859-1 bytes, each the character
    // of its number), back as it is without counting anything: no "%%" and no search text stands
    // in it, or there is nothing to fill in at all. One pass for all search texts.
    bool LeavesUnchanged(std::string_view bytes, bool latin1 = false) const;
    // The size in UTF-8 of what Parse gives for a UTF-8 text that holds no "%%" (so that only the
    // replacement entries apply and nothing is counted); npos for a text with "%%". FillUtf8
    // then writes exactly that many bytes.
    std::size_t Utf8FilledSize(std::string_view utf8) const;
    void FillUtf8(std::string_view utf8, char* out) const;

    // Resolves one whole token, delimiters included ("%%VORNAME%%"). True: resolved, the value
    // (possibly empty) is set. False: the token stays as written.
    virtual bool ResolvePlaceholder(const std::u16string& token, std::u16string& value);

    // Replace the German umlauts by the text ("oe") or the HTML ("&ouml;") forms and add the
    // number of replacements made to the replacements counter.
    void ReplaceUmlautsText(std::u16string& text);
    void ReplaceUmlautsHtml(std::u16string& text);

    // Neither is owned; both may be null and must not change during a parse.
    void SetSenderData(const CSenderDirectoryData* senderData) { m_senderData = senderData; }
    void SetMessageAttachments(const CMessageAttachments* attachments) { m_attachments = attachments; }
    // 1: the text is HTML (links as anchors, lists joined with "<br>"); 0: plain text.
    void SetHtmlMode(int htmlMode) { m_htmlMode = htmlMode; }
    int GetHtmlMode() const { return m_htmlMode; }
    // 1: German umlauts in directory values are replaced (the table of the mode).
    void SetReplaceUmlauts(int umlauts) { m_umlauts = umlauts; }
    int GetReplaceUmlauts() const { return m_umlauts; }

    // Tokens resolved to a non-empty value plus umlauts replaced in resolved values, during the
    // last parse.
    DWORD GetReplacementsCount() const { return m_replacementsCount; }
    // Tokens resolved during the last parse, empty values included.
    DWORD GetResolvedCount() const { return m_resolvedCount; }

protected:
    const CSenderDirectoryData* SenderData() const { return m_senderData; }
    // The sender's value of a placeholder as UTF-16; false when there is no sender data or no
    // such entry.
    bool GetSenderValue(const std::string& placeholder, std::u16string& value) const;
    void ReplaceUmlautsOfMode(std::u16string& text);

    // For the line-wise parse, which sums the counts of its lines.
    void SetCounts(DWORD replacements, DWORD resolved)
    {
        m_replacementsCount = replacements;
        m_resolvedCount = resolved;
    }

private:
    static constexpr std::array<bool, 256> MayStartOnlyTokens()
    {
        std::array<bool, 256> units{};
        units[u'%'] = true;
        return units;
    }
    bool ResolveSenderToken(const std::u16string& token, std::u16string& value);
    // The replacement entry whose search text stands at the position, or null.
    const std::pair<std::u16string, std::u16string>* MatchReplacementAt(std::u16string_view text,
                                                                        std::size_t position) const;

    // The replacement entries in UTF-8, in the order of the scan; the text from run to run and
    // each entry's replacement handed to `emit`; false at a "%%".
    template <class Emit> bool WalkUtf8Fill(std::string_view utf8, Emit emit) const;

    // The end of the run from `from` on that holds nothing to replace and no "%%".
    std::size_t PlainRunEnd(std::u16string_view text, std::size_t from) const;

    // Active entries by search text, in byte order of the 8-bit search texts.
    std::map<std::string, std::string> m_replacements;
    // The same entries as UTF-16, in the same order, as the scan compares them, and as UTF-8.
    std::vector<std::pair<std::u16string, std::u16string>> m_wideReplacements;
    std::vector<std::pair<std::string, std::string>> m_utf8Replacements;
    // By low byte of a code unit: whether a search text or "%%" may start with it.
    std::array<bool, 256> m_mayStartReplacement = MayStartOnlyTokens();
    const CSenderDirectoryData* m_senderData = nullptr;
    const CMessageAttachments* m_attachments = nullptr;
    int m_htmlMode = 0;
    int m_umlauts = 0;
    DWORD m_replacementsCount = 0;
    DWORD m_resolvedCount = 0;
};
