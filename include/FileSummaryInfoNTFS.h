#pragma once
// The classic document summary properties of a file (title, subject, author, comments in the
// summary set; category in the document summary set), as the trace copies carry them.
//
// Here the file system keeps them as extended attributes of the file, one attribute a property,
// named after its set and property ("user.summary.title", "user.summary.subject",
// "user.summary.author", "user.summary.comments", "user.docsummary.category"), each value the
// property's text in UTF-8. Writing a set replaces it whole: attributes of that set that were
// there before are removed first. Failures are not returned but thrown through the error
// policy; a file system without extended attributes fails at the first step.

#include "common/VYRException.h"
#include "platform/com/ComBase.h"
#include "platform/win32/WinTypes.h"

#include <map>
#include <string>

using PROPID = DWORD;

// The property sets, named by their format identifiers.
using FMTID = GUID;
constexpr FMTID FMTID_SummaryInformation = {
    0xF29F85E0, 0x4FF9, 0x1068, {0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9}};
constexpr FMTID FMTID_DocSummaryInformation = {
    0xD5CDD502, 0x2E9C, 0x101B, {0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE}};

constexpr PROPID PIDSI_TITLE = 2;
constexpr PROPID PIDSI_SUBJECT = 3;
constexpr PROPID PIDSI_AUTHOR = 4;
constexpr PROPID PIDSI_COMMENTS = 6;
constexpr PROPID PIDDSI_CATEGORY = 2;

template <class ErrorTraits> class CFileSummaryInfoNTFS
{
public:
    using CValues = std::map<PROPID, std::string>;

    // The file whose properties are written: a path of the file system, taken as its bytes.
    explicit CFileSummaryInfoNTFS(const char* path);
    CFileSummaryInfoNTFS(const CFileSummaryInfoNTFS&) = delete;
    CFileSummaryInfoNTFS& operator=(const CFileSummaryInfoNTFS&) = delete;
    virtual ~CFileSummaryInfoNTFS() = default;

    // Each stores the text (8-bit, system code page) as its property's value, replacing an
    // earlier one; no text (nullptr) stores an empty value, which is written like any other.
    void SetTitle(const char* text) { Set(m_summary, PIDSI_TITLE, text); }
    void SetSubject(const char* text) { Set(m_summary, PIDSI_SUBJECT, text); }
    void SetAuthor(const char* text) { Set(m_summary, PIDSI_AUTHOR, text); }
    void SetComments(const char* text) { Set(m_summary, PIDSI_COMMENTS, text); }
    void SetCategory(const char* text) { Set(m_documentSummary, PIDDSI_CATEGORY, text); }

    // Writes the summary set, then the document summary set; a failure of the first leaves the
    // second unwritten. S_OK, or throws.
    HRESULT Save();
    // Replaces the set's properties on the file by the values; an empty map touches nothing.
    HRESULT WritePropertySet(FMTID set, CValues values);

    // The attribute that holds a property of a set.
    static std::string AttributeName(const FMTID& set, PROPID id);

private:
    static void Set(CValues& values, PROPID id, const char* text)
    {
        values[id] = text != nullptr ? text : "";
    }

    std::string m_path;
    CValues m_summary;
    CValues m_documentSummary;
};

extern template class CFileSummaryInfoNTFS<CommonErrorTraits>;
