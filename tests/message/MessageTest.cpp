/*
 * Tests how messages are built and how the sinks read them. This covers the categorizer's
 * properties and recipient list, local domains read from the registry, and the recipient gate. It
 * also covers the recipient collection and the parser that finds the From header and the media
 * types to leave alone. Messages come from MakeMessage, and CFaultyMessage takes away the
 * recipient list or the lent content buffer so the other paths run too.
 */
#include "MessageFixtures.h"

#include "common/VYRException.h"
#include "engine/MailMsgParser.h"
#include "engine/RecipientsCollection.h"
#include "engine/SMTPSinkProcessor.h"
#include "platform/registry/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
// A failed call reads as an empty string, since the buffer starts zeroed. Capacity lets a test
// offer less room than the buffer holds, and the HRESULT is stored only when result is given.
std::string GetString(IMailMsgProperties* message, DWORD id, HRESULT* result = nullptr, DWORD capacity = 255)
{
    char buffer[256] = {};
    HRESULT hr = message->GetStringA(id, capacity, buffer);
    if (result != nullptr)
        *result = hr;
    return buffer;
}

TEST(CategorizerTest, FillsTheMessagePropertiesThatSinksRead)
{
    // The folded Subject comes back unfolded as "Quarterly report"; the second Subject after the
    // blank line is body and is ignored.
    const std::string content =
        "Received: from x\r\nSubject: Quarterly\r\n report\r\nMessage-ID: <42@example.com>\r\n"
        "\r\nSubject: not this one\r\n";
    // Only recipients in example.com get the local-domain property. Angle brackets are stripped
    // and case is kept, so "Example.com" still matches.
    MessagePtr message = MakeMessage(content, {"<Ann@Example.com>", "bob@other.org"}, {"example.com"});
    EXPECT_EQ(GetString(message.get(), MAILMSG_PROP_SUBJECT), "Quarterly report");
    EXPECT_EQ(GetString(message.get(), MAILMSG_PROP_MESSAGE_ID), "<42@example.com>");
    EXPECT_EQ(GetString(message.get(), MAILMSG_PROP_SENDER_SMTP), "sender@example.com");
    DWORD size = 0;
    EXPECT_EQ(message->GetDWORD(MAILMSG_PROP_SIZE, &size), S_OK);
    // The size property holds the content's byte length.
    EXPECT_EQ(size, content.size());
    EXPECT_EQ(message->GetContent(), content);

    IMailMsgRecipients* recipients = message.get();
    DWORD count = 0;
    ASSERT_EQ(recipients->Count(&count), S_OK);
    ASSERT_EQ(count, 2u);
    char buffer[256] = {};
    EXPECT_EQ(recipients->GetStringA(0, MAILMSG_RCPT_ADDRESS_SMTP, 255, buffer), S_OK);
    EXPECT_STREQ(buffer, "Ann@Example.com");
    EXPECT_EQ(recipients->GetStringA(0, MAILMSG_RCPT_LOCAL_DOMAIN, 255, buffer), S_OK);
    // Index 1 is outside the local domain and lacks the property; index 2 is past the two
    // recipients and is an invalid argument.
    EXPECT_EQ(recipients->GetStringA(1, MAILMSG_RCPT_LOCAL_DOMAIN, 255, buffer), MAILMSG_E_PROPNOTFOUND);
    EXPECT_EQ(recipients->GetStringA(2, MAILMSG_RCPT_ADDRESS_SMTP, 255, buffer), E_INVALIDARG);
}

TEST(CategorizerTest, MissingOrMistypedPropertiesFailAndLongStringsAreCut)
{
    MessagePtr message = MakeMessage("Subject: abcdef\r\n\r\n");
    HRESULT result = S_OK;
    // An id that was never set fails with MAILMSG_E_PROPNOTFOUND and leaves the buffer empty.
    EXPECT_EQ(GetString(message.get(), 0x7777, &result), "");
    EXPECT_EQ(result, MAILMSG_E_PROPNOTFOUND);
    DWORD value = 99;
    EXPECT_EQ(message->GetDWORD(0x7777, &value), MAILMSG_E_PROPNOTFOUND);
    // Reading a string property as a DWORD, or the size as a string, fails with
    // MAILMSG_E_PROPTYPE.
    EXPECT_EQ(message->GetDWORD(MAILMSG_PROP_SUBJECT, &value), MAILMSG_E_PROPTYPE);
    EXPECT_EQ(GetString(message.get(), MAILMSG_PROP_SIZE, &result), "");
    EXPECT_EQ(result, MAILMSG_E_PROPTYPE);
    // A capacity of 4 holds three characters and the terminator, so "abcdef" comes back cut to
    // "abc" with MAILMSG_E_BUFFERTOOSMALL.
    EXPECT_EQ(GetString(message.get(), MAILMSG_PROP_SUBJECT, &result, 4), "abc");
    EXPECT_EQ(result, MAILMSG_E_BUFFERTOOSMALL);
    // A DWORD put under a new id reads back unchanged.
    EXPECT_EQ(message->PutDWORD(0xB7C8, 0xB7C8), S_OK);
    EXPECT_EQ(message->GetDWORD(0xB7C8, &value), S_OK);
    EXPECT_EQ(value, 0xB7C8u);
}

TEST(CategorizerTest, ReadsTheLocalDomainsFromTheRegistry)
{
    // Each process gets its own platform root under the temp directory, so the registry writes
    // below land in a fresh tree, removed when the test reaches its end.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("vyr-message-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    ::setenv("VYR_PLATFORM_ROOT", root.c_str(), 1);
    // With no settings key yet, the list is empty.
    EXPECT_TRUE(CCategorizer::ReadLocalDomains().empty());
    {
        CRegistryKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, CCategorizer::kSettingsKey), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(CCategorizer::kLocalDomainsValue, "example.com; Example.ORG"), ERROR_SUCCESS);
    }
    // The value is split at ";" with blanks trimmed and case kept.
    EXPECT_EQ(CCategorizer::ReadLocalDomains(), (std::vector<std::string>{"example.com", "Example.ORG"}));
    MessagePtr message(CCategorizer().Categorize("\r\n", "s@x.net", {"a@example.org", "b@example.net"}));
    EXPECT_TRUE(CSMTPSinkProcessor().HasRecipientWithoutProperty(message.get(), nullptr));
    char buffer[256] = {};
    EXPECT_EQ(message->GetStringA(0, MAILMSG_RCPT_LOCAL_DOMAIN, 255, buffer), S_OK);
    std::filesystem::remove_all(root);
}

struct GateCase
{
    const char* name;
    std::vector<std::string> recipients;
    bool expected;
};

TEST(RecipientGateTest, ProcessesMessagesWithARecipientWithoutTheLocalProperty)
{
    const GateCase cases[] = {
        {"one local, one external", {"a@local.test", "b@remote.test"}, true},
        {"every recipient local", {"a@local.test", "B@LOCAL.test"}, false},
        {"no recipients", {}, false},
        {"external only", {"b@remote.test"}, true},
    };
    for (const GateCase& c : cases)
    {
        MessagePtr message = MakeMessage("Subject: x\r\n\r\n", c.recipients, {"local.test"});
        EXPECT_EQ(CSMTPSinkProcessor().HasRecipientWithoutProperty(message.get(), nullptr), c.expected)
            << c.name;
    }
    MessagePtr message = MakeMessage("\r\n", {"b@remote.test"});
    CFaultyMessage noRecipientList(message.get());
    // When the recipient list cannot be queried, the gate answers false.
    noRecipientList.failQuery = E_NOINTERFACE;
    EXPECT_FALSE(CSMTPSinkProcessor().HasRecipientWithoutProperty(&noRecipientList, nullptr));
}

TEST(RecipientsCollectionTest, ListsAddressesInOrderAndLowerCase)
{
    // Addresses come back in order and lower-cased. An empty address stays as an empty entry, so
    // Join ends with a trailing separator.
    MessagePtr message = MakeMessage("\r\n", {"Zoe@Example.COM", "adam@example.com", ""});
    CRecipientsCollection recipients;
    recipients.Load(message.get());
    EXPECT_EQ(recipients.GetAddresses(),
              (std::vector<std::string>{"zoe@example.com", "adam@example.com", ""}));
    EXPECT_EQ(recipients.Join("; "), "zoe@example.com; adam@example.com; ");
    EXPECT_EQ(CRecipientsCollection().Join("; "), "");
}

TEST(RecipientsCollectionTest, MissingRecipientListThrows)
{
    MessagePtr message = MakeMessage("\r\n", {"a@b.c"});
    CFaultyMessage faulty(message.get());
    faulty.failQuery = E_NOINTERFACE;
    CRecipientsCollection recipients;
    try
    {
        recipients.Load(&faulty);
        FAIL() << "no exception";
    }
    catch (const CVYROLEException& exception)
    {
        // Load throws CVYROLEException carrying the failing HRESULT as its error code.
        EXPECT_EQ(exception.GetErrorCode(), static_cast<DWORD>(E_NOINTERFACE));
        EXPECT_EQ(exception.GetMessage(), "Failed to query recipients list.");
    }
}

// from is the expected From value, empty when none counts; the two flags are what the parser
// should report.
struct ScanCase
{
    const char* name;
    std::string content;
    std::string from;
    bool signedOrEncrypted;
    bool calendar;
};

TEST(MailMsgParserTest, FindsTheFromHeaderAndTheMediaTypesToLeaveAlone)
{
    // For From, only header lines before the first blank line count: a folded value is joined and
    // outer blanks are trimmed. Content-Type lines are found anywhere in the content, and the
    // first signed, encrypted or calendar type decides.
    const ScanCase cases[] = {
        {"from header in capitals with display name",
         "Received: x\r\nFROM:   \"Ann Smith\" <ann@example.com>  \r\nSubject: s\r\n\r\nbody\r\n",
         "\"Ann Smith\" <ann@example.com>", false, false},
        {"from on the very first line", "From: a@b.example\r\nTo: x@y.example\r\n\r\n", "a@b.example", false,
         false},
        {"folded from header read whole", "Subject: s\r\nFrom: Ann\r\n <ann@example.com>\r\n\r\n",
         "Ann <ann@example.com>", false, false},
        {"header without address; body lines never count",
         "From: undisclosed\r\nSubject: fwd\r\n\r\n> From: eve@evil.example\r\nFrom: eve@evil.example\r\n",
         "", false, false},
        {"body only", "Subject: s\r\n\r\nFrom: eve@evil.example\r\n", "", false, false},
        {"other headers ending in From do not count", "X-Original-From: a@b.c\r\nFrom: c@d.e\r\n\r\n",
         "c@d.e", false, false},
        {"LF line ends", "Subject: s\nFrom: lf@example.com\n\nFrom: eve@evil.example\n", "lf@example.com",
         false, false},
        {"signed with parameters",
         "From: a@b.c\r\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\"\r\n\r\n",
         "a@b.c", true, false},
        {"calendar ended by the line end", "Subject: s\r\nContent-Type: text/calendar\r\n\r\nBEGIN", "",
         false, true},
        {"plain text first, calendar later",
         "Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n--b\r\nContent-Type: text/calendar; "
         "method=REQUEST\r\n",
         "", false, true},
        {"any case of name and type", "Subject: s\r\ncontent-TYPE: MULTIPART/ENCRYPTED; x=y\r\n\r\n", "",
         true, false},
        {"pkcs7 mime",
         "Subject: s\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n\r\n", "", true,
         false},
        {"old pkcs7 mime", "Subject: s\r\nContent-Type: application/x-pkcs7-mime\r\n\r\n", "", true, false},
        {"folded content type", "Subject: s\r\nContent-Type:\r\n multipart/signed;\r\n\tprotocol=x\r\n\r\n",
         "", true, false},
        {"content type on the very first line", "Content-Type: multipart/signed; a=b\r\n\r\n", "", true,
         false},
        {"the first decisive type wins: signed",
         "Subject: s\r\nContent-Type: multipart/signed; a=b\r\n\r\nContent-Type: text/calendar\r\n", "", true,
         false},
        {"the first decisive type wins: calendar",
         "Subject: s\r\nContent-Type: text/calendar\r\n\r\nContent-Type: multipart/signed\r\n", "", false,
         true},
        {"similar names are not the type", "Subject: s\r\nContent-Type: multipart/signedx\r\n\r\n", "", false,
         false},
        {"empty content", "", "", false, false},
        {"a name after a lone CR is no line start", "Subject: s\rContent-Type: multipart/signed\r\n\r\n", "",
         false, false},
        {"a name at the very end without a value", "Subject: s\r\n\r\nbody\r\nContent-Type:", "", false,
         false},
        {"a part far behind a long attachment",
         "Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
             std::string(200000, 'Q') + "\r\n--b\r\nContent-Type: text/calendar\r\n\r\nBEGIN\r\n--b--\r\n",
         "", false, true},
        {"after a value ended by a semicolon the scan goes on at the next line",
         "Subject: s\r\nContent-Type: text/plain; x=1\ncontent-type: text/calendar\r\n\r\n", "", false, true},
    };
    for (const ScanCase& c : cases)
    {
        // Scanned where the message lends its bytes, and read through a message that lends none.
        MessagePtr message = MakeMessage(c.content);
        CFaultyMessage reading(message.get());
        for (IMailMsgProperties* face :
             {static_cast<IMailMsgProperties*>(message.get()), static_cast<IMailMsgProperties*>(&reading)})
        {
            CMailMsgParser parser(face);
            parser.Parse();
            EXPECT_EQ(parser.GetFrom(), c.from) << c.name;
            EXPECT_EQ(parser.m_signedOrEncrypted, c.signedOrEncrypted ? 1 : 0) << c.name;
            EXPECT_EQ(parser.m_calendar, c.calendar ? 1 : 0) << c.name;
        }
        // Through the wrapper, the parser reads the content in one call, and not at all when it is
        // empty.
        EXPECT_EQ(reading.readCalls, c.content.empty() ? 0 : 1) << c.name;
    }
}

// The scan goes through long runs without a hyphen in large steps: a Content-Type line must be
// found wherever its hyphen falls against those steps, also after a stray hyphen restarted them,
// and at the very end of the content.
TEST(MailMsgParserTest, FindsAContentTypeLineAtEveryPlaceInALongRun)
{
    const std::string head = "Subject: s\r\n\r\n";
    const std::string line = "\r\nContent-Type: text/calendar";
    const std::string tail = "\r\n" + std::string(1100, 'B');
    // Runs of 900 to 3299 bytes shift the line's hyphen one byte at a time, with the line either
    // at the very end or followed by 1100 more bytes.
    for (const bool strayHyphen : {false, true})
        for (const std::size_t tailSize : {std::size_t{0}, tail.size()})
            for (std::size_t run = 900; run < 3300; ++run)
            {
                std::string filler(run, 'A');
                // The stray hyphen sits a third of the way into the run.
                if (strayHyphen)
                    filler[run / 3] = '-';
                MessagePtr message = MakeMessage(head + filler + line + tail.substr(0, tailSize));
                CMailMsgParser parser(message.get());
                parser.Parse();
                ASSERT_EQ(parser.m_calendar, 1) << "run " << run << ", tail " << tailSize
                                                << (strayHyphen ? ", after a stray hyphen" : "");
            }
}
} // namespace
