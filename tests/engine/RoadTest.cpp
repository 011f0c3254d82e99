// The road of one message through GetProcessor and ProcessMessage: every exit with its exact
// log lines, and the message left as the rule says or exactly as it came.

#include "tests/engine/EngineFixture.h"

#include "platform/registry/Registry.h"
#include "platform/smtpsvc/MailMessage.h"

#include <dlfcn.h>

#include <atomic>
#include <thread>

namespace
{
// Indent of 22 spaces that follows "Info: " in the skip lines of the early exits.
const std::string kSkip(22, ' ');
// Indent of 21 spaces that follows "Error: " in the blank-sender line, one less than kSkip.
const std::string kNested(21, ' ');

// Header lines are joined by bare LF. Subject, the To address, the Message-ID and the From value
// come back verbatim in the expected detection lines.
const std::string kPlainHeaders = "From: Max Muster <max.muster@firma.local>\n"
                                  "To: kunde@example.com\n"
                                  "Subject: Angebot\n"
                                  "Message-ID: <plain-1@firma.local>\n"
                                  "MIME-Version: 1.0\n"
                                  "Content-Type: text/plain; charset=us-ascii";

// The detection lines and the SMTP-In sender line of a message.
std::vector<std::string> DetectionLines(const std::string& content, const std::string& subject,
                                        const std::string& recipients, const std::string& messageId,
                                        const std::string& rawFrom)
{
    // The block opens with "Info:  " (two spaces). Original-Size counts the bytes of the whole
    // content, so a 250-byte message gives "Original-Size: 250" followed by nine spaces before
    // MessageID.
    return {"Info:  ",
            "Info: New outgoing message detected:",
            "Info: \tSubject: " + subject,
            "Info: \tRecipient: " + recipients,
            "Info: \tOriginal-Size: " + std::to_string(content.size()) + "         MessageID: " + messageId,
            "Info: \tSender (SMTP-In): " + rawFrom};
}

// The first vector is taken by value, so the caller's vector stays untouched and the joined copy
// is returned.
std::vector<std::string> Concat(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
} // namespace

// The IID_IUnknown query must add a reference, which is released at once so the final Release
// reaches zero. The out pointer is primed with 1 so that E_NOINTERFACE is seen to null it. dlsym
// with RTLD_DEFAULT then must not find GetProcessor globally.
TEST_F(EngineTest, ExportsOnlyGetProcessorAndAnswersItsInterface)
{
    ISMTPSinkProcessor* processor = NewProcessor();
    ASSERT_NE(processor, nullptr);
    IUnknown* unknown = nullptr;
    EXPECT_EQ(processor->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    ASSERT_NE(unknown, nullptr);
    unknown->Release();
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(processor->QueryInterface(IID_IMailMsgProperties, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(processor->Release(), 0u);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "GetProcessor"), nullptr) << "the engine is loaded locally";
}

// With every recipient in the listed local domain, processing logs nothing at all and hands back
// the content unchanged.
TEST_F(EngineTest, MessageForLocalRecipientsOnlyLeavesNoTrace)
{
    const std::string content = MimeMessage(kPlainHeaders, "Hallo\r\n");
    const Result result =
        Process(content, "max.muster@firma.local", {"a@firma.local", "b@firma.local"}, {"firma.local"});
    EXPECT_EQ(result.result, S_OK);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.content, content);
}

TEST_F(EngineTest, EarlyExitsLogTheirLinesAndLeaveTheMessageAsItCame)
{
    // A rule file is written first so that each exit below comes from the message itself, not from
    // missing settings.
    WriteRules({NewRule("Alle")});
    struct Case
    {
        const char* name;
        std::string headers;
        std::string sender;
        std::string lastLine;
    };
    const std::string signedHeaders = "From: Max Muster <max.muster@firma.local>\nSubject: Signiert\n"
                                      "Message-ID: <s@x>\nContent-Type: multipart/signed; boundary=b";
    const std::string meetingHeaders = "From: Max Muster <max.muster@firma.local>\nSubject: Termin\n"
                                       "Message-ID: <m@x>\nContent-Type: text/calendar";
    // Each case names its input and the one line that must close the log.
    const std::vector<Case> cases = {
        {"blank sender", kPlainHeaders, "   ", "Error: " + kNested + "Empty sender address."},
        {"signed", signedHeaders, "max.muster@firma.local",
         "Info: " + kSkip + "Skipping e-mail because it is digitally signed or encrypted."},
        {"meeting", meetingHeaders, "max.muster@firma.local",
         "Info: " + kSkip + "Skipping e-mail because it is a meeting request/response."},
    };
    for (const Case& c : cases)
    {
        const std::string content = MimeMessage(c.headers, "Text\r\n");
        const Result result = Process(content, c.sender);
        EXPECT_EQ(result.result, S_OK) << c.name;
        // The ASSERT guards the back() call below, since back() on an empty vector is undefined.
        ASSERT_FALSE(result.lines.empty()) << c.name;
        EXPECT_EQ(result.lines.back(), c.lastLine) << c.name;
        EXPECT_EQ(result.content, content) << c.name;
    }
}

// No WriteRules here: the detection block is still logged, then exactly one settings error ends
// the log.
TEST_F(EngineTest, MissingRuleFileEndsWithTheSettingsError)
{
    const std::string content = MimeMessage(kPlainHeaders, "Hallo\r\n");
    const Result result = Process(content);
    EXPECT_EQ(result.lines,
              Concat(DetectionLines(content, "Angebot", "kunde@example.com", "<plain-1@firma.local>",
                                    "Max Muster <max.muster@firma.local>"),
                     {"Error: Corrupted program settings. Reconfigure settings."}));
    EXPECT_EQ(result.content, content);
}

TEST_F(EngineTest, UnavailableCdoClassEndsWithTheFatalErrorLine)
{
    WriteRules({NewRule("Alle")});
    // Deleting this class key under HKEY_CLASSES_ROOT\CLSID makes creating the message object fail
    // after detection. The fatal line then carries the subject and the engine's source location.
    CRegistryKey classes;
    classes.Create(HKEY_CLASSES_ROOT, "CLSID");
    classes.DeleteTree("{CD000001-8B95-11D1-82DB-00C04FB1625D}");
    const std::string content = MimeMessage(kPlainHeaders, "Hallo\r\n");
    const Result result = Process(content);
    EXPECT_EQ(result.lines,
              Concat(DetectionLines(content, "Angebot", "kunde@example.com", "<plain-1@firma.local>",
                                    "Max Muster <max.muster@firma.local>"),
                     {"Error: Fatal error. Email: Angebot, File: .\\SMTPSinkProcessor.cpp, Line: 326"}));
    // Even on the fatal path the content must come back byte for byte as it was passed in.
    EXPECT_EQ(result.content, content);
}
