#pragma once
// Whole messages through the real engine library: a copy of VYRDisclaimerProcessor.so in a
// product folder of the test's own (so its rule store reads the rule file written there),
// loaded with dlopen; the platform root with the LDIF directory and the CDO class registered;
// a log file read back line by line; messages of the SMTP service stand-in.

#include "common/Job.h"
#include "include/ISMTPSinkProcessor.h"
#include "platform/smtpsvc/MailMessage.h"
#include "tests/directory/TestDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The log the sink would lend: a file without a time prefix, so its lines read "Info: ...".
class CTestLog final : public CProcessorLog
{
public:
    explicit CTestLog(std::string path) : m_path(std::move(path)) {}
    std::string GetFileName() const override { return m_path; }
    std::string GetHeader() const override { return "test log"; }

private:
    std::string m_path;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The CDO library of the build; the tests that open messages need it.
    static std::string CdoLibraryPath();
    static bool HaveCdo();
    // The tests that open messages need the CDO library of the build.
#define REQUIRE_CDO() ASSERT_TRUE(HaveCdo()) << "no CDO library at " << CdoLibraryPath()

    const std::filesystem::path& ProductFolder() const
    {
        return m_product;
    }
    std::string TemplatePath(const std::string& name) const
    {
        return (m_product / "Templates" / name).string();
    }
    void WriteFile(const std::string& path, const std::string& bytes) const;
    // A rule for every sender with no templates, attachments or dynamic files: cases switch on
    // what they test.
    CRefCountPtr<CJob> NewRule(const std::string& name) const;
    // Replaces the rule file atomically.
    void WriteRules(const std::vector<CRefCountPtr<CJob>>& rules) const;

    struct Result
    {
        std::string content;            // the message content after the call
        std::vector<std::string> lines; // the log lines the call wrote
        HRESULT result = E_FAIL;
    };
    // One message through GetProcessor and ProcessMessage on a processor of its own.
    Result Process(const std::string& content, const std::string& envelopeSender = "max.muster@firma.local",
                   const std::vector<std::string>& recipients = {"kunde@example.com"},
                   const std::vector<std::string>& localDomains = {});
    Result Process(CMailMessage* message);
    // Through another face of the message (one that fails chosen operations); the content is
    // read back from the message itself.
    Result Process(IMailMsgProperties* face, CMailMessage* message);
    ISMTPSinkProcessor* NewProcessor() const;
    CProcessorLog& Log()
    {
        return *m_log;
    }
    std::vector<std::string> NewLogLines();

private:
    std::unique_ptr<CTestDirectory> m_directory;
    std::filesystem::path m_product;
    void* m_library = nullptr;
    GetProcessorFunction m_getProcessor = nullptr;
    std::unique_ptr<CTestLog> m_log;
    std::size_t m_linesRead = 0;
};

// A message as CDO reads it back.
struct MessageView
{
    bool opened = false;
    bool hasText = false;
    bool hasHtml = false;
    std::u16string text;
    std::u16string html;
    std::vector<std::u16string> attachments;
};
MessageView ReadBack(const std::string& content);

// A small RFC 5322 message with the given headers (without the final empty line) and body.
std::string MimeMessage(const std::string& headers, const std::string& body);
// The lines of a text, split at CR LF or LF.
std::vector<std::string> SplitLines(const std::string& text);
