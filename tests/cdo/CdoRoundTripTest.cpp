// Opening and saving: an unchanged message leaves byte for byte, malformed ones included, and a
// change rewrites only what it touched.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/TestMessages.h"

#include <vector>

namespace
{
// One sample message and the label SCOPED_TRACE shows for it.
struct NamedMessage
{
    const char* name;
    std::string content;
};

// Builds depth nested multipart/mixed levels, each with its own boundary b<level>, around one text
// part, then closes the boundaries innermost first: for depth 2 the order is open b0, open b1,
// text, --b1--, --b0--.
std::string Nested(int depth)
{
    std::string content = "From: deep@example.com\r\nSubject: Deep\r\nMIME-Version: 1.0\r\n";
    for (int level = 0; level < depth; ++level)
        content += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(level) + "\"\r\n\r\n--b" +
                   std::to_string(level) + "\r\n";
    content += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
    for (int level = depth - 1; level >= 0; --level)
        content += "--b" + std::to_string(level) + "--\r\n";
    return content;
}

// Samples with CRLF line ends, plus the alternative one left with bare LF ends.
std::vector<NamedMessage> WellFormed()
{
    return {
        {"plain", Crlf(messages::kPlain)},
        {"html latin-1", Crlf(messages::kHtmlLatin1)},
        {"alternative", Crlf(messages::kAlternative)},
        {"mixed with related", Crlf(messages::kMixedRelated)},
        {"attached message", Crlf(messages::kAttachedMessage)},
        {"LF line ends", std::string(messages::kAlternative)},
    };
}

// Inputs a parser must tolerate: broken structure, bad encodings, extreme depth and length, and
// empty content. The last case passes an explicit length because its literal holds a NUL, which
// would otherwise end the string there.
std::vector<NamedMessage> Malformed()
{
    return {
        {"closing boundary missing", Crlf("Subject: s\nContent-Type: multipart/mixed; "
                                          "boundary=\"x\"\n\n--x\nContent-Type: text/plain\n\nbody\n--x\n"
                                          "Content-Type: application/pdf\n\nPDF")},
        {"boundary never found", Crlf("Subject: s\nContent-Type: multipart/mixed; "
                                      "boundary=\"nowhere\"\n\n--other\n\ntext\n--other--\n")},
        {"multipart without boundary", Crlf("Subject: s\nContent-Type: multipart/mixed\n\n--x\n\ntext\n")},
        {"headers without body", Crlf("From: a@example.com\nSubject: s")},
        {"body without headers", Crlf("Just some text\nwithout any header\n")},
        {"8-bit header bytes", Crlf("From: J\xf6rg <j@example.com>\nSubject: Gr\xc3\xbc\xc3\x9f"
                                    "e\n\nbody\n")},
        {"unknown charset",
         Crlf("Subject: s\nContent-Type: text/plain; charset=x-no-such-charset\n\nbody \xe4\xf6\xfc\n")},
        {"garbage base64",
         Crlf("Subject: s\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
              "SGVsbG8*** not base64 !!!\x01\n==Zm9v\n")},
        {"broken quoted-printable", Crlf("Subject: s\nContent-Type: text/html\nContent-Transfer-Encoding: "
                                         "quoted-printable\n\n<p>=ZZ=4 =\n")},
        {"nesting 200 deep", Nested(200)},
        {"1 MB header line", "Subject: s\r\nX-Long: " + std::string(1 << 20, 'a') + "\r\n\r\nbody\r\n"},
        {"empty content", ""},
        {"only an empty line", "\r\n"},
        {"empty parts", Crlf("Subject: s\nContent-Type: multipart/mixed; boundary=e\n\n--e\n--e\n\n--e--")},
        {"bare CR and NUL", std::string("Subject: s\r\n\r\nline\rnext\0tail\n", 27)},
    };
}

class CdoRoundTrip : public CdoTest
{
};

// Every sample is read through each getter and has its subject written back unchanged; Save must
// then return the original bytes exactly, with one commit on the fixture's stream.
TEST_F(CdoRoundTrip, UnchangedMessagesLeaveByteForByte)
{
    std::vector<NamedMessage> all = WellFormed();
    for (NamedMessage& message : Malformed())
        all.push_back(std::move(message));
    for (const NamedMessage& message : all)
    {
        SCOPED_TRACE(message.name);
        CComPtrT<IMessage> cdo = Open(message.content);
        ASSERT_TRUE(cdo);
        // Reading never fails and never changes anything.
        BSTR text = nullptr;
        EXPECT_EQ(cdo->get_TextBody(&text), S_OK);
        TakeBstr(text);
        EXPECT_EQ(cdo->get_HTMLBody(&text), S_OK);
        TakeBstr(text);
        EXPECT_EQ(cdo->get_From(&text), S_OK);
        TakeBstr(text);
        CComPtrT<IBodyParts> attachments;
        LONG count = -1;
        EXPECT_EQ(cdo->get_Attachments(&attachments), S_OK);
        EXPECT_EQ(attachments->get_Count(&count), S_OK);
        // What the engine does on every message: the subject written back as it was read.
        EXPECT_EQ(cdo->get_Subject(&text), S_OK);
        // Writing back the value just read must not count as a change.
        EXPECT_EQ(cdo->put_Subject(text), S_OK);
        SysFreeString(text);
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing samples up to a
        // megabyte long.
        EXPECT_TRUE(Save(cdo.Get()) == message.content);
        EXPECT_EQ(m_stream->Commits(), 1);
    }
}

// Replacing the text body must work on every malformed sample but the undecodable base64 one,
// which refuses with E_FAIL and keeps its bytes; every other result must parse with GMime and read
// back the new text.
TEST_F(CdoRoundTrip, MalformedMessagesTakeABodyAndKeepWhatCannotBeRead)
{
    for (const NamedMessage& message : Malformed())
    {
        SCOPED_TRACE(message.name);
        CComPtrT<IMessage> cdo = Open(message.content);
        ASSERT_TRUE(cdo);
        // A body that does not decode cleanly is left as it was.
        if (std::string_view(message.name) == "garbage base64")
        {
            EXPECT_EQ(cdo->put_TextBody(CTestBstr(u"Disclaimer \u00e4")), E_FAIL);
            EXPECT_TRUE(Save(cdo.Get()) == message.content);
            continue;
        }
        EXPECT_EQ(cdo->put_TextBody(CTestBstr(u"Disclaimer \u00e4")), S_OK);
        const std::string saved = Save(cdo.Get());
        // Written as mail again: GMime reads the new text from it.
        GMimeMessagePtr parsed = ParseWithGMime(saved);
        ASSERT_TRUE(parsed);
        CComPtrT<IMessage> again = Open(saved);
        BSTR text = nullptr;
        EXPECT_EQ(again->get_TextBody(&text), S_OK);
        EXPECT_EQ(TakeBstr(text), u"Disclaimer \u00e4");
    }
}

// Only the Subject header may change; all 200 nested levels come out as read.
TEST_F(CdoRoundTrip, TheDeepestUnreadablePartsKeepTheirBytesWhenTheMessageChanges)
{
    const std::string content = Nested(200);
    CComPtrT<IMessage> cdo = Open(content);
    ASSERT_EQ(cdo->put_Subject(CTestBstr(u"Changed")), S_OK);
    std::string expected = content;
    // 13 is the length of "Subject: Deep".
    expected.replace(expected.find("Subject: Deep"), 13, "Subject: Changed");
    EXPECT_TRUE(Save(cdo.Get()) == expected);
}

// The new HTML takes the place of the old encoded line; headers, boundaries and the plain part
// keep their bytes.
TEST_F(CdoRoundTrip, AChangedBodyRewritesOnlyThatPart)
{
    const std::string content = Crlf(messages::kAlternative);
    CComPtrT<IMessage> cdo = Open(content);
    ASSERT_EQ(cdo->put_HTMLBody(CTestBstr(u"<p>new</p>")), S_OK);
    std::string expected = content;
    const std::string oldHtml = "<html><body>Hello w=C3=B6rld!<br>Second line</body></html>";
    expected.replace(expected.find(oldHtml), oldHtml.size(), "<p>new</p>");
    EXPECT_EQ(Save(cdo.Get()), expected);
}

// A shorter result must replace the old content fully: it starts at the first header, ends with
// the new text and leaves no tail of the longer original.
TEST_F(CdoRoundTrip, SaveWritesFromTheStartAndCutsWhatWasLonger)
{
    const std::string content = Crlf(messages::kPlain);
    CComPtrT<IMessage> cdo = Open(content);
    ASSERT_EQ(cdo->put_TextBody(CTestBstr(u"short")), S_OK);
    const std::string saved = Save(cdo.Get());
    EXPECT_LT(saved.size(), content.size());
    EXPECT_TRUE(saved.starts_with("Return-Path:"));
    EXPECT_TRUE(saved.ends_with("\r\n\r\nshort"));
    EXPECT_EQ(m_stream->Commits(), 1);
    // Saving twice gives the same content.
    EXPECT_EQ(Save(cdo.Get()), saved);
}
} // namespace
