// Hostile and unusual messages: a rewritten body keeps the sender's structure and parameters, and
// what cannot be rewritten without loss is left as it was.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/TestMessages.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace
{
#if defined(__SANITIZE_ADDRESS__)
// True when built with AddressSanitizer, detected through GCC's __SANITIZE_ADDRESS__ or Clang's
// __has_feature. The charset test then skips its address-space limit, since the sanitizer reserves
// far more virtual memory than a 1 GiB cap allows.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Fixture adding two readers of saved content, both independent of the message object being
// tested: FieldValue for the raw header text, and LeafTypes for the MIME leaves as GMime sees
// them.
class CdoFidelity : public CdoTest
{
protected:
    // The unfolded value of the first field of that name in the content.
    static std::string FieldValue(const std::string& content, const std::string& name)
    {
        // Searches the whole content for the first "name: ", matching case, so an absent field
        // gives an empty string.
        const size_t start = content.find(name + ": ");
        if (start == std::string::npos)
            return {};
        std::string value;
        // Unfolds by appending each physical line and going on while the next line starts with a
        // blank or a tab, dropping only the CR LF. For example, "text/plain;\r\n format=flowed"
        // gives "text/plain; format=flowed".
        size_t end = start + name.size() + 2;
        while (end < content.size())
        {
            const size_t lineEnd = content.find("\r\n", end);
            value += content.substr(end, lineEnd - end);
            end = lineEnd + 2;
            if (end >= content.size() || (content[end] != ' ' && content[end] != '\t'))
                break;
        }
        return value;
    }
    // The leaves of the saved message as GMime reads it, "type/subtype" each.
    static std::vector<std::string> LeafTypes(const std::string& saved)
    {
        std::vector<std::string> types;
        GMimeMessagePtr parsed = ParseWithGMime(saved);
        // A parse failure leaves the list empty, which fails any comparison with expected leaves.
        if (parsed)
            CollectLeaves(g_mime_message_get_mime_part(parsed.get()), types);
        return types;
    }
    // Walks depth-first in document order and records only leaves, so a mixed holding an
    // alternative of text and HTML gives {"text/plain", "text/html"} with no multipart types.
    static void CollectLeaves(GMimeObject* entity, std::vector<std::string>& types)
    {
        if (!GMIME_IS_MULTIPART(entity))
        {
            types.push_back(MediaTypeOf(entity));
            return;
        }
        for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(entity)); ++i)
            CollectLeaves(g_mime_multipart_get_part(GMIME_MULTIPART(entity), i), types);
    }
};

TEST_F(CdoFidelity, ACharsetChangeKeepsTheSendersParametersAsWritten)
{
    // A parameter name of 70 to 72 characters with an RFC 2231 value once made the charset
    // change loop without end, eating memory: the put runs in a child with limits.
    const std::string longName(71, 'n');
    struct Case
    {
        const char* name;
        std::string type;
        // The whole unfolded Content-Type value expected after the put, with the new charset
        // first.
        std::string expected;
    };
    // The new charset stands first, where every reader finds it before a parameter it gives up on,
    // and no other spelling of a charset is left.
    const std::vector<Case> cases = {
        {"long RFC 2231 parameter", "text/plain; " + longName + "*=utf-8''caf%C3%A9; format=flowed",
         "text/plain; charset=utf-8; " + longName + "*=utf-8''caf%C3%A9; format=flowed"},
        {"charset replaced", "text/plain; charset=\"us-ascii\"; format=flowed",
         "text/plain; charset=utf-8; format=flowed"},
        {"RFC 2231 charset pieces go", "text/plain; charset*0=us-; charset*1=ascii; delsp=yes",
         "text/plain; charset=utf-8; delsp=yes"},
        {"repeats go", "text/plain; charset=us-ascii; CHARSET=iso-8859-1", "text/plain; charset=utf-8"},
        {"a semicolon inside quotes", "text/plain; x=\"a;charset=b\"",
         "text/plain; charset=utf-8; x=\"a;charset=b\""},
        {"a comment that never closes", "text/plain;-=(i;charset=\"iso8859-5\"t",
         "text/plain; charset=utf-8;-=(i"},
        {"a quote that never closes", "text/plain; format=\"flowed; charset=iso-8859-5",
         "text/plain; charset=utf-8; format=\"flowed"},
        {"typographic quotes", "text/plain; charset*=\u201cutf-8''x-mac\u201d", "text/plain; charset=utf-8"},
        {"invalid type becomes text/plain", "text; charset=us-ascii", "text/plain; charset=utf-8"},
    };
    // Each case runs in a forked child so that an endless loop or runaway allocation ends there.
    // alarm(60) kills the child with SIGALRM after a minute, and without AddressSanitizer
    // RLIMIT_AS caps both its soft and hard address-space limits at 1 << 30 bytes, 1 GiB. The
    // child reports its four checks through its exit status, which the parent inspects.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The body is ASCII and the put adds ü and ß, so the charset must change whatever was
        // declared. In the unclosed-comment case, ";-=(i" stays as written without an added blank,
        // and everything from ";charset" on is gone.
        const std::string content = "Subject: s\r\nContent-Type: " + c.type + "\r\n\r\nbody\r\n";
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0)
        {
            alarm(60);
            if (!kAddressSanitizer)
            {
                const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
                setrlimit(RLIMIT_AS, &limit);
            }
            CComPtrT<IMessage> message = Open(content);
            // Results are gathered as booleans and returned through the exit code, since a gtest
            // failure recorded in the child process stays in the child.
            const bool put = message->put_TextBody(CTestBstr(u"body\r\nGr\u00fc\u00dfe")) == S_OK;
            const std::string saved = Save(message.Get());
            const bool kept = FieldValue(saved, "Content-Type") == c.expected;
            CComPtrT<IMessage> reopened = Open(saved);
            const bool readBack = TextBody(reopened.Get()) == u"body\r\nGr\u00fc\u00dfe";
            GMimeMessagePtr parsed = ParseWithGMime(saved);
            const char* charset = parsed ? g_mime_object_get_content_type_parameter(
                                               g_mime_message_get_mime_part(parsed.get()), "charset")
                                         : nullptr;
            // GMime, a second parser, must also find exactly "utf-8" as the top entity's charset.
            const bool gmimeReads = charset != nullptr && std::string(charset) == "utf-8";
            // On a mismatch the written value goes to stderr, the only report from the child
            // besides its exit code.
            if (!kept)
                std::fprintf(stderr, "written: %s\n", FieldValue(saved, "Content-Type").c_str());
            // _exit leaves without running the static destructors and atexit handlers that the
            // fork duplicated from the parent.
            _exit(put && kept && readBack && gmimeReads ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WIFEXITED is false when the child died of a signal, such as the alarm's SIGALRM, so a
        // hang or a crash fails the case just as a failed check does.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

// After a put, the text must not hold a line the surrounding multipart reads as its delimiter. The
// saved message must still have exactly the text and HTML leaves, and both must read back
// unchanged.
TEST_F(CdoFidelity, RewrittenTextNeverSplitsTheMultipartAroundIt)
{
    const std::string content = Crlf(
        "Subject: s\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"alt-boundary\"\n\n"
        "--alt-boundary\nContent-Type: text/plain; charset=us-ascii\n\nold text\n"
        "--alt-boundary\nContent-Type: text/html; charset=us-ascii\n\n<p>old html</p>\n--alt-boundary--\n");
    const std::vector<std::u16string> texts = {
        // Seven-bit text with a delimiter line of its own.
        u"first\r\n--alt-boundary\r\nContent-Type: text/html\r\n\r\n<p>hidden</p>\r\n--alt-boundary--\r\n",
        // An 8-bit line that a soft line break cuts right before the delimiter.
        u"\u00e4" + std::u16string(58, u'x') + u"--alt-boundary",
        u"\u00e4\r\n--alt-boundary--\r\n-- \r\nsignature",
    };
    for (const std::u16string& text : texts)
    {
        CComPtrT<IMessage> message = Open(content);
        ASSERT_EQ(message->put_TextBody(CTestBstr(text)), S_OK);
        const std::string saved = Save(message.Get());
        EXPECT_EQ(MailSafetyFault(saved), "");
        // Any extra leaf, such as one holding "<p>hidden</p>", would mean a delimiter line in the
        // text had split the alternative.
        EXPECT_EQ(LeafTypes(saved), (std::vector<std::string>{"text/plain", "text/html"})) << saved;
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(TextBody(reopened.Get()), text);
        EXPECT_EQ(HtmlBody(reopened.Get()), u"<p>old html</p>");
    }
}

TEST_F(CdoFidelity, APartAfterADelimiterWithoutLineBreakGetsItsOwn)
{
    // The empty last part of the inner multipart ends at the inner delimiter, which has no line
    // break of its own: the line break before "--outer--" belongs to the outer delimiter.
    const std::string content = Crlf("Subject: s\nContent-Type: multipart/mixed; boundary=outer\n\n"
                                     "--outer\nContent-Type: multipart/alternative; boundary=inner\n\n"
                                     "--inner\nContent-Type: text/html\n\n<p>x</p>\n--inner\n--outer--\n");
    CComPtrT<IMessage> message = Open(content);
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"Disclaimer \u00e4\r\n")), S_OK);
    const std::string saved = Save(message.Get());
    // "--innerContent" would mean a part header was glued onto the inner delimiter line without a
    // line break.
    EXPECT_EQ(saved.find("--innerContent"), std::string::npos) << saved;
    // Two leaves, not three, show that the text took the place of the empty part instead of being
    // added beside it.
    EXPECT_EQ(LeafTypes(saved), (std::vector<std::string>{"text/html", "text/plain"})) << saved;
    CComPtrT<IMessage> reopened = Open(saved);
    EXPECT_EQ(TextBody(reopened.Get()), u"Disclaimer \u00e4\r\n");
    EXPECT_EQ(HtmlBody(reopened.Get()), u"<p>x</p>");
}

// The 200000-character quoted name has no blank to fold at and must come back whole. The 20000
// words are "word", a letter cycling a to z and a blank, six characters each or about 120000 in
// all. They must read back exactly and fold into lines of at most 78 characters.
TEST_F(CdoFidelity, LongFieldsFoldAtBlanksAndKeepLongWordsWhole)
{
    const std::u16string longWord(200000, u'w');
    const std::u16string words = []
    {
        std::u16string text;
        for (int i = 0; i < 20000; ++i)
            text += u"word" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u" ";
        return text + u"<a@example.com>";
    }();
    for (const std::u16string& from : {u"\"" + longWord + u"\" <a@example.com>", words})
    {
        CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
        ASSERT_EQ(message->put_From(CTestBstr(from)), S_OK);
        const std::string saved = Save(message.Get());
        CComPtrT<IMessage> reopened = Open(saved);
        BSTR read = nullptr;
        ASSERT_EQ(reopened->get_From(&read), S_OK);
        const std::u16string readFrom = TakeBstr(read);
        // The short-word form must read back exactly; for the long word, the check is only that it
        // appears, which leaves its quoting free.
        if (from == words)
        {
            EXPECT_EQ(readFrom, from);
            // Folded into short lines.
            const std::string field =
                saved.substr(saved.find("From: "), saved.find("\r\nTo:") - saved.find("From: "));
            // The field is cut from "From: " to the next "\r\nTo:", which relies on a To field
            // following From in the saved header. The longest stretch between CR LFs is measured,
            // continuation lines included.
            size_t longest = 0;
            for (size_t start = 0; start < field.size();)
            {
                const size_t end = std::min(field.find("\r\n", start), field.size());
                longest = std::max(longest, end - start);
                start = end + 2;
            }
            EXPECT_LE(longest, 78u);
        }
        else
            EXPECT_NE(readFrom.find(longWord), std::u16string::npos);
    }
}

// Names holding CR LF, a blank or a non-ASCII letter are refused when the fields are updated, so a
// name like "X-Note: a\r\nBcc" cannot write a second header line, even though put_Value itself
// succeeds. After all three refusals the saved bytes equal the original.
TEST_F(CdoFidelity, FieldNamesCannotCarryAnotherField)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    CComPtrT<IFields> fields;
    ASSERT_EQ(message->get_Fields(&fields), S_OK);
    for (const char16_t* name : {u"urn:schemas:mailheader:X-Note: a\r\nBcc", u"urn:schemas:mailheader:X Note",
                                 u"urn:schemas:mailheader:X-N\u00f6te"})
    {
        CComPtrT<IField> field;
        ASSERT_EQ(fields->get_Item(CTestBstr(name), &field), S_OK);
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(u"victim@example.net");
        ASSERT_EQ(field->put_Value(value), S_OK);
        // VariantClear frees the string that SysAllocString allocated for the value.
        VariantClear(&value);
        EXPECT_EQ(fields->Update(), E_INVALIDARG);
    }
    EXPECT_TRUE(Save(message.Get()) == Crlf(messages::kPlain));
}

// A Content-Id with a non-ASCII letter is written with percent-escapes of its UTF-8 bytes, so ü
// becomes "%C3%BC". The field name is written in the lowercase of the schema name.
TEST_F(CdoFidelity, AContentIdIsWrittenInAscii)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kHtmlLatin1));
    CComPtrT<IFields> fields;
    ASSERT_EQ(message->get_Fields(&fields), S_OK);
    CComPtrT<IField> field;
    ASSERT_EQ(fields->get_Item(CTestBstr(u"urn:schemas:mailheader:content-id"), &field), S_OK);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(u"<B\u00fcrologo.png>");
    ASSERT_EQ(field->put_Value(value), S_OK);
    VariantClear(&value);
    ASSERT_EQ(fields->Update(), S_OK);
    EXPECT_NE(Save(message.Get()).find("\r\ncontent-id: <B%C3%BCrologo.png>\r\n"), std::string::npos);
}

TEST_F(CdoFidelity, TextInACharsetOfWideCharactersIsWrittenAsBase64)
{
    std::string utf16;
    // UTF-16LE text is built by following each ASCII character with a zero byte, so the body is
    // full of NUL bytes.
    for (char c : std::string("Hallo\r\nWelt"))
        utf16 += std::string{c, '\0'};
    CComPtrT<IMessage> message = Open("Subject: s\r\nContent-Type: text/plain; "
                                      "charset=utf-16le\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" +
                                      utf16);
    EXPECT_EQ(TextBody(message.Get()), u"Hallo\r\nWelt");
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"Hallo\r\nWelt\r\nGr\u00fc\u00dfe\r\n")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(MailSafetyFault(saved), "");
    EXPECT_NE(saved.find("Content-Transfer-Encoding: base64"), std::string::npos);
    CComPtrT<IMessage> reopened = Open(saved);
    // After the put adds ü and ß, the body must go out as base64 and still read back exactly.
    EXPECT_EQ(TextBody(reopened.Get()), u"Hallo\r\nWelt\r\nGr\u00fc\u00dfe\r\n");
}

// A text body whose bytes cannot be decoded without loss is refused with E_FAIL and a description
// naming the reason, and its bytes are saved exactly as they came. The HTML sibling still takes
// its change.
TEST_F(CdoFidelity, ABodyThatDoesNotDecodeCleanlyIsLeftAsItWas)
{
    struct Case
    {
        const char* name;
        std::string part;
        const char16_t* why;
    };
    const std::vector<Case> cases = {
        {"invalid UTF-8", "Content-Type: text/plain; charset=utf-8\n\ncaf\xe9\n",
         u"The text body is left as it was: its bytes are not valid in its charset \"utf-8\"."},
        {"not quoted-printable",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n-----BEGIN PGP "
         "SIGNED MESSAGE-----\nHash: SHA256\n\nx=y\n",
         u"The text body is left as it was: its content is not valid quoted-printable."},
        {"not base64",
         "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nplain words, not base64\n",
         u"The text body is left as it was: its content is not valid base64."},
        {"uuencoded",
         "Content-Type: text/plain\nContent-Transfer-Encoding: x-uuencode\n\nbegin 644 a\n`\nend\n",
         u"The text body is left as it was: its transfer encoding \"x-uuencode\" cannot be written back."},
        // Big5 and GB 2312 text labelled US-ASCII: read as Windows-1252 it would become Latin
        // gibberish for good.
        {"Big5 labelled us-ascii",
         "Content-Type: text/plain; charset=us-ascii\n\n\xA4\xA4\xA4\xE5\xB4\xFA\xB8\xD5 OK\n\xA6\x6E\n",
         u"The text body is left as it was: its charset \"us-ascii\" does not say what its 8-bit bytes are, "
         u"and they are neither UTF-8 nor Windows-1252 text."},
        {"GB 2312 without a charset", "Content-Type: text/plain\n\n\xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4\n",
         u"The text body is left as it was: its charset \"us-ascii\" does not say what its 8-bit bytes are, "
         u"and they are neither UTF-8 nor Windows-1252 text."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each part becomes the first half of a multipart/alternative with a UTF-8 HTML sibling.
        // Since c.part is joined before Crlf, the later search looks for Crlf(c.part).
        const std::string content =
            Crlf("Subject: s\nContent-Type: multipart/alternative; boundary=a\n\n--a\n" + c.part +
                 "--a\nContent-Type: text/html; charset=utf-8\n\n<p>html</p>\n--a--\n");
        CComPtrT<IMessage> message = Open(content);
        EXPECT_EQ(message->put_TextBody(CTestBstr(u"new text")), E_FAIL);
        EXPECT_EQ(ErrorDescription(message.Get()), c.why);
        // The other body still takes its disclaimer.
        ASSERT_EQ(message->put_HTMLBody(CTestBstr(u"<p>html</p><p>disclaimer</p>")), S_OK);
        const std::string saved = Save(message.Get());
        // The refused part must appear verbatim in the saved message.
        EXPECT_NE(saved.find(Crlf(c.part)), std::string::npos) << saved;
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(HtmlBody(reopened.Get()), u"<p>html</p><p>disclaimer</p>");
    }
    // Western text labelled US-ASCII is still read as Windows-1252 and rewritten, umlauts side by
    // side included.
    for (const char* western : {"Gr\xFC\xDF"
                                "e aus K\xF6ln\n",
                                "Viele Gr\xFC\xDF"
                                "e\nMax M\xFCller\n"})
    {
        CComPtrT<IMessage> message =
            Open(Crlf("Subject: s\nContent-Type: text/plain; charset=us-ascii\n\n" + std::string(western)));
        const std::u16string text = TextBody(message.Get());
        EXPECT_NE(text.find(u"Gr\u00fc\u00dfe"), std::u16string::npos);
        // The decoded text, with a signature separator added, must be accepted for writing back.
        EXPECT_EQ(message->put_TextBody(CTestBstr(text + u"-- \r\n")), S_OK) << western;
    }
    // Text this layer wrote itself is rewritten again.
    CComPtrT<IMessage> message = Open(Crlf("Subject: s\nContent-Type: text/plain\n\nold\n"));
    // The part has no charset, so the first put writes the ä; the second put must accept the part
    // as the first one left it.
    EXPECT_EQ(message->put_TextBody(CTestBstr(u"\u00e4 once")), S_OK);
    EXPECT_EQ(message->put_TextBody(CTestBstr(u"\u00e4 twice")), S_OK);
}

// A header block whose first line starts with a blank, a continuation with nothing before it, must
// still yield its later fields and body. The message must save unchanged, and after a put the
// header must stay verbatim above the body.
TEST_F(CdoFidelity, HeadersAreReadPastADefectiveFirstLine)
{
    for (const std::string& content :
         {Crlf(" stray continuation\nSubject: Hello\nFrom: a@example.com\n\nbody\n"),
          Crlf("\tstray\n second\nSubject: Hello\nFrom: a@example.com\n\nbody\n")})
    {
        CComPtrT<IMessage> message = Open(content);
        BSTR subject = nullptr;
        ASSERT_EQ(message->get_Subject(&subject), S_OK);
        EXPECT_EQ(TakeBstr(subject), u"Hello");
        EXPECT_EQ(TextBody(message.Get()), u"body\r\n");
        EXPECT_TRUE(Save(message.Get()) == content);
        ASSERT_EQ(message->put_TextBody(CTestBstr(u"body\r\nGr\u00fc\u00dfe\r\n")), S_OK);
        const std::string saved = Save(message.Get());
        // The fields stay on top, the defect with them.
        EXPECT_TRUE(saved.starts_with(content.substr(0, content.find("\r\n\r\n"))));
        // No "Subject" may appear after the first blank line, so no fields were moved below a new
        // header.
        EXPECT_EQ(saved.find("Subject", saved.find("\r\n\r\n")), std::string::npos) << saved;
    }
}

// Content types without a valid "type/subtype" are read as text/plain. After a put the field
// becomes "text/plain; charset=utf-8" on a single leaf.
TEST_F(CdoFidelity, AnInvalidContentTypeIsReadAsPlainText)
{
    for (const char* type : {"text", "<html>", "text/", "/plain", "text plain"})
    {
        SCOPED_TRACE(type);
        const std::string content =
            "Subject: s\r\nContent-Type: " + std::string(type) + "\r\n\r\n<p>body</p>\r\n";
        CComPtrT<IMessage> message = Open(content);
        EXPECT_EQ(TextBody(message.Get()), u"<p>body</p>\r\n");
        ASSERT_EQ(message->put_TextBody(CTestBstr(u"<p>body</p>\r\nGr\u00fc\u00dfe\r\n")), S_OK);
        const std::string saved = Save(message.Get());
        EXPECT_EQ(FieldValue(saved, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(LeafTypes(saved), std::vector<std::string>{"text/plain"});
    }
}

// RFC 2045 reads an invalid media type as text/plain; a part that plainly holds data stays data all
// the same: it is left alone, and text goes in as a part of its own beside it.
TEST_F(CdoFidelity, AnInvalidTypeOnDataKeepsTheDataAndTheTextGoesBeside)
{
    const std::string pdf =
        "JVBERi0xLjQKJeLjz9MKMSAwIG9iago8PCAvTGVuZ3RoIDQgPj4Kc3RyZWFtCgABAgMKZW5kc3RyZWFtCg==\r\n";
    const std::string csv = "TmFtZTtXZXJ0DQpBOzENCg==\r\n";
    // Each case pairs a malformed media type with a sign of data: a name parameter, a file name in
    // the disposition, an attachment disposition, or the pdf payload.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"a file name",
         "Content-Type: \"application\"/pdf; name=x.pdf\r\nContent-Transfer-Encoding: base64\r\n\r\n" + csv},
        {"a file name of the disposition",
         "Content-Type: application pdf\r\nContent-Disposition: inline; filename=x.csv\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
             csv},
        {"an attachment", "Content-Type: \"text\"/csv\r\nContent-Disposition: attachment\r\n"
                          "Content-Transfer-Encoding: base64\r\n\r\n" +
                              csv},
        {"binary content",
         "Content-Type: application/\"pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + pdf},
    };
    for (const auto& [name, part] : cases)
    {
        SCOPED_TRACE(name);
        const std::string content = "Subject: s\r\nMIME-Version: 1.0\r\n" + part;
        CComPtrT<IMessage> message = Open(content);
        CComPtrT<IBodyPart> text;
        // Although RFC 2045 would read the type as text/plain, the part is not taken as the text
        // body.
        EXPECT_EQ(message->get_TextBodyPart(&text), S_FALSE);
        ASSERT_EQ(message->put_TextBody(CTestBstr(u"disclaimer\r\n")), S_OK);
        const std::string saved = Save(message.Get());
        EXPECT_NE(saved.find(part), std::string::npos) << saved;
        EXPECT_EQ(MailSafetyFault(saved), "");
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(TextBody(reopened.Get()), u"disclaimer\r\n");
        GMimeMessagePtr parsed = ParseWithGMime(saved);
        ASSERT_TRUE(parsed);
        // The data first, as it came; the text after it.
        GMimeObject* root = g_mime_message_get_mime_part(parsed.get());
        ASSERT_TRUE(GMIME_IS_MULTIPART(root));
        // Exactly two children are expected: the data part kept first, then the new text part
        // holding exactly the put text.
        ASSERT_EQ(g_mime_multipart_get_count(GMIME_MULTIPART(root)), 2);
        GMimeObject* added = g_mime_multipart_get_part(GMIME_MULTIPART(root), 1);
        EXPECT_EQ(MediaTypeOf(added), "text/plain");
        EXPECT_EQ(ContentOf(added), "disclaimer\r\n");
    }
}

// The content ends with a lone CR after the header. After the subject is changed and text is
// added, the saved message must pass the mail-safety check and read back with the new text.
TEST_F(CdoFidelity, ALoneCarriageReturnEndsNoHeader)
{
    const std::string content = "Subject: s\r\nFrom: a@example.com\r\n\r";
    CComPtrT<IMessage> message = Open(content);
    ASSERT_EQ(message->put_Subject(CTestBstr(u"changed")), S_OK);
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"text\r\n")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(MailSafetyFault(saved), "");
    CComPtrT<IMessage> reopened = Open(saved);
    EXPECT_EQ(TextBody(reopened.Get()), u"text\r\n");
}

TEST_F(CdoFidelity, TextPutIntoAnEmptyPartKeepsItsLastLineBreak)
{
    // Empty bodies whose line break before the next delimiter (or the end) is shared with the
    // blank line or with the delimiter before, stands alone, or is missing altogether.
    const std::vector<std::string> contents = {
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
        "--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n\n"
        "--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
        "--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n"
        "<p>x</p>\n--b\nContent-Type: text/plain\n\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n"
        "<p>x</p>\n--b\nContent-Type: text/plain\n\n--b--",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
        "Content-Transfer-Encoding: quoted-printable\n\n--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n"
        "Content-Transfer-Encoding: base64\n\n\n--b\nContent-Type: text/html\n\n<p>x</p>\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=outer\n\n--outer\nContent-Type: "
        "multipart/alternative; boundary=inner\n\n--inner\nContent-Type: text/html\n\n<p>x</p>\n--inner\n"
        "Content-Type: text/plain\n\n--inner\n--outer--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n--b--\n",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n--b\nContent-Type: text/html\n\n"
        "<p>x</p>\n--b--\n",
        "Content-Type: multipart/mixed; boundary=b\n--b\n--b",
        "Subject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b--\n",
        "Subject: s\n\n",
        "Subject: s\nContent-Type: text/plain\n\n",
        "Subject: s\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n",
        "Subject: s\nContent-Type: text/plain\n",
        "Subject: s\nContent-Type: text/plain",
    };
    // Each as written with LF line ends, as mail files often are, and as it travels.
    std::vector<std::string> forms;
    // Each content is tried as written with LF and in its Crlf form, so the seventeen contents
    // give thirty-four forms, each run with four texts.
    for (const std::string& written : contents)
        forms.insert(forms.end(), {written, Crlf(written)});
    for (const std::string& written : forms)
        for (const std::u16string text : {u"Hallo\r\n", u"Hallo\r\n\r\n", u"\r\n", u"Gr\u00fc\u00dfe\r\n"})
        {
            SCOPED_TRACE(written);
            CComPtrT<IMessage> message = Open(written);
            // Every starting text body is empty, so the put fills an empty part or one it creates.
            EXPECT_EQ(TextBody(message.Get()), u"");
            ASSERT_EQ(message->put_TextBody(CTestBstr(text)), S_OK);
            const std::string saved = Save(message.Get());
            // Only forms holding a CR are checked for mail safety, since the LF forms keep LF line
            // ends outside the rewritten part.
            if (written.find('\r') != std::string::npos)
            {
                EXPECT_EQ(MailSafetyFault(saved), "");
            }
            CComPtrT<IMessage> reopened = Open(saved);
            // The text must come back exactly, so a trailing CR LF, or a text that is only CR LF,
            // is neither lost nor doubled where the empty part's line break was shared or missing.
            EXPECT_EQ(TextBody(reopened.Get()), text) << saved;
        }
}
} // namespace
