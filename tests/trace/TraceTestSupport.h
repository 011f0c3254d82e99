#pragma once
// Helpers of the trace-copy tests: a CDO message written by hand (the parts of IMessage that the
// copies read), a log whose lines can be compared whole, a platform root and trace folders of
// each test's own, and a folder on a file system without extended attributes.

#include "include/VYRReportFile2T.h"
#include "platform/cdo/Cdo.h"
#include "platform/com/ComPtrT.h"
#include "platform/com/UnknownImpl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The message as CDO would show it: bodies, header fields and attachment names.
class CFakeCdoMessage final : public CUnknownImplT<IMessage, IID_IMessage>
{
public:
    static CComPtrT<IMessage> Create(CFakeCdoMessage** created = nullptr);

    std::u16string from, to, cc, subject, textBody, htmlBody;
    std::optional<DATE> sentOn = 45000.5; // 15.03.2023 12:00:00
    std::vector<std::u16string> attachments;
    HRESULT attachmentsResult = S_OK; // a failure the attachment list answers with

    HRESULT get_DataSource(IDataSource**) override { return E_NOTIMPL; }
    HRESULT get_From(BSTR* value) override { return Out(from, value); }
    HRESULT put_From(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Subject(BSTR* value) override { return Out(subject, value); }
    HRESULT put_Subject(BSTR) override { return E_NOTIMPL; }
    HRESULT get_To(BSTR* value) override { return Out(to, value); }
    HRESULT get_CC(BSTR* value) override { return Out(cc, value); }
    HRESULT get_SentOn(DATE* value) override;
    HRESULT get_TextBodyPart(IBodyPart**) override { return E_NOTIMPL; }
    HRESULT get_HTMLBodyPart(IBodyPart**) override { return E_NOTIMPL; }
    HRESULT get_TextBody(BSTR* value) override { return Out(textBody, value); }
    HRESULT put_TextBody(BSTR) override { return E_NOTIMPL; }
    HRESULT get_HTMLBody(BSTR* value) override { return Out(htmlBody, value); }
    HRESULT put_HTMLBody(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
    HRESULT get_Attachments(IBodyParts** parts) override;
    HRESULT AddAttachment(BSTR, BSTR, BSTR, IBodyPart**) override { return E_NOTIMPL; }
    HRESULT AddRelatedBodyPart(BSTR, BSTR, LONG, BSTR, BSTR, IBodyPart**) override { return E_NOTIMPL; }

private:
    CFakeCdoMessage() = default;
    ~CFakeCdoMessage() override = default;
    static HRESULT Out(const std::u16string& text, BSTR* value);
};

// A log with no time prefix, whose lines the test reads back.
class CTestLog : public CVYRReportFile2T<FreeThreadedModel>
{
public:
    explicit CTestLog(std::filesystem::path path);
    std::string GetFileName() const override { return m_path.string(); }
    std::string GetHeader() const override { return "HEADER"; }
    // The lines written since the header.
    std::vector<std::string> Lines() const;

private:
    std::filesystem::path m_path;
};

// A platform root, a log and the two trace folders of one test.
class TraceTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets a value of the trace key (created when missing).
    void SetTraceValue(const char* name, const std::string& folder);
    std::filesystem::path Folder(const char* name) const { return m_root / name; }
    std::vector<std::string> FilesIn(const std::filesystem::path& folder) const;
    static std::string ReadFile(const std::filesystem::path& path);
    // An extended attribute of the file; nullopt when it has none of that name.
    static std::optional<std::string> Attribute(const std::filesystem::path& path, const std::string& name);

    std::filesystem::path m_root;
    std::optional<CTestLog> m_log;
};

// A folder on a file system that keeps no extended attributes (a RAM file system mounted in a
// mount namespace of this test program's own); empty when this machine does not allow one.
std::filesystem::path FolderWithoutAttributes();
