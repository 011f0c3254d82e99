#pragma once
// The five per-rule switches that fine-tune how a disclaimer is inserted. Copied by value in
// and out of a rule.

#include "platform/win32/WinTypes.h"

class CVYRMemoryArchive;

class CJobExtendedOptions
{
public:
    CJobExtendedOptions() = default;
    CJobExtendedOptions(const CJobExtendedOptions&) = default;
    CJobExtendedOptions& operator=(const CJobExtendedOptions&) = default;
    virtual ~CJobExtendedOptions() = default;

    // Plain text: a CR LF before the dynamic text, and a trailing CR LF of the body kept when
    // the disclaimer is appended at its end.
    bool GetTextLineBreak() const { return m_textLineBreak != 0; }
    void SetTextLineBreak(bool on) { m_textLineBreak = on ? 1 : 0; }
    // HTML: "<br>" before the dynamic HTML and around the disclaimer.
    bool GetHtmlLineBreak() const { return m_htmlLineBreak != 0; }
    void SetHtmlLineBreak(bool on) { m_htmlLineBreak = on ? 1 : 0; }
    // Plain text: drop lines left empty by empty directory values.
    bool GetSuppressEmptyLines() const { return m_suppressEmptyLines != 0; }
    void SetSuppressEmptyLines(bool on) { m_suppressEmptyLines = on ? 1 : 0; }
    // HTML: send the templates' images with the message as inline images.
    bool GetInlineImages() const { return m_inlineImages != 0; }
    void SetInlineImages(bool on) { m_inlineImages = on ? 1 : 0; }
    // HTML: line breaks in the street and note directory values become "<BR>".
    bool GetHtmlBreaksInValues() const { return m_htmlBreaksInValues != 0; }
    void SetHtmlBreaksInValues(bool on) { m_htmlBreaksInValues = on ? 1 : 0; }

    bool operator==(const CJobExtendedOptions& other) const;

    CVYRMemoryArchive& Write(CVYRMemoryArchive& archive) const;
    CVYRMemoryArchive& Read(CVYRMemoryArchive& archive);

private:
    // Stored as single bytes, as the rule file holds them.
    BYTE m_textLineBreak = 1;
    BYTE m_htmlLineBreak = 1;
    BYTE m_suppressEmptyLines = 1;
    BYTE m_inlineImages = 1;
    BYTE m_htmlBreaksInValues = 1;
};
