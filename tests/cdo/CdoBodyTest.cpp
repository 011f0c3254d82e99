// The text and HTML bodies: which parts they are, their decoded texts, and replacing them.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/TestMessages.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace
{
// Fixture for the body tests; besides what CdoTest gives, it adds only TopLevelTypes, which lets a
// test check the structure a put produced by reading the saved bytes with GMime instead of through
// the message object under test.
class CdoBody : public CdoTest
{
protected:
    // The message's top entity and its children as GMime reads the saved content.
    static std::vector<std::string> TopLevelTypes(const std::string& saved)
    {
        // When GMime cannot parse the saved content, the list comes back empty, so an expectation
        // against a non-empty list fails instead of touching a null message.
        GMimeMessagePtr parsed = ParseWithGMime(saved);
        std::vector<std::string> types;
        if (!parsed)
            return types;
        GMimeObject* top = g_mime_message_get_mime_part(parsed.get());
        types.push_back(MediaTypeOf(top));
        // Only the direct children of a top multipart are listed, never deeper ones: a
        // multipart/mixed holding a multipart/alternative and a PDF yields three entries (the
        // mixed, the alternative and the PDF), with nothing from inside the alternative. A
        // single-part message yields one entry.
        if (GMIME_IS_MULTIPART(top))
            for (int i = 0; i < g_mime_multipart_get_count(GMIME_MULTIPART(top)); ++i)
                types.push_back(MediaTypeOf(g_mime_multipart_get_part(GMIME_MULTIPART(top), i)));
        return types;
    }
};

// Each case opens the content, reads both bodies back as decoded UTF-16 text and compares them. An
// empty expected string stands for a body the message does not have, as with the HTML of a plain
// message.
TEST_F(CdoBody, BodiesAreDecodedToTextWithCrLf)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::u16string text;
        std::u16string html;
    };
    // Under the unknown charset the byte \xf6 reads as ö through the Windows-1252 fallback, and
    // undeclared \xc3\xb6 reads as ö as UTF-8. The \xff in UTF-8 becomes U+FFFD between A and B.
    // In the base64, the two "!" are dropped, leaving "SGVsbG8=", which reads "Hello". In the
    // quoted-printable, "=ZZ" is kept as written, "=3D" becomes "=", and the soft break "=" at the
    // line end joins the next line, giving "a=ZZb=c".
    const std::vector<Case> cases = {
        {"plain", Crlf(messages::kPlain), u"Hello Bert,\r\n\r\nthe figures are attached.\r\nAnna\r\n", u""},
        {"latin-1 quoted-printable html", Crlf(messages::kHtmlLatin1), u"",
         u"<html><body><p>Gr\u00fc\u00dfe aus K\u00f6ln</p></body></html>\r\n"},
        {"alternative, base64 and quoted-printable", Crlf(messages::kAlternative),
         u"Hello w\u00f6rld!\r\nSecond line", u"<html><body>Hello w\u00f6rld!<br>Second line</body></html>"},
        {"windows-1252 text, html inside related", Crlf(messages::kMixedRelated), u"Price: 5 \u20ac",
         u"<html><body><img src=\"cid:logo@x\">Price: 5 &euro;</body></html>"},
        {"LF line ends read as CR LF", std::string(messages::kPlain),
         u"Hello Bert,\r\n\r\nthe figures are attached.\r\nAnna\r\n", u""},
        {"unknown charset falls back to Windows-1252",
         Crlf("Content-Type: text/plain; charset=x-unknown\n\nK\xf6ln"), u"K\u00f6ln", u""},
        {"undeclared UTF-8", Crlf("Subject: s\n\nK\xc3\xb6ln"), u"K\u00f6ln", u""},
        {"invalid bytes of a known charset",
         Crlf("Content-Type: text/plain; charset=utf-8\n\nA\xff"
              "B"),
         u"A\ufffdB", u""},
        {"garbage in base64 is skipped",
         Crlf("Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\nSGVs!!bG8=\n"), u"Hello", u""},
        {"broken quoted-printable",
         Crlf("Content-Type: text/html\nContent-Transfer-Encoding: quoted-printable\n\n"
              "a=ZZb=3D=\nc"),
         u"", u"a=ZZb=c"},
    };
    for (const Case& c : cases)
    {
        // SCOPED_TRACE tags every failure with the case name, since all cases run through the same
        // statements.
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        EXPECT_EQ(TextBody(message.Get()), c.text);
        EXPECT_EQ(HtmlBody(message.Get()), c.html);
    }
}

// A body part is reported only for the message's own text and HTML bodies. A text/plain with an
// attachment disposition, the HTML inside an attached message and a lone image do not count.
// Content with no header block at all counts as a text body.
TEST_F(CdoBody, BodyPartsAreTheMainBodiesNeverAttachmentsOrAttachedMessages)
{
    struct Case
    {
        const char* name;
        std::string content;
        bool text;
        bool html;
    };
    const std::vector<Case> cases = {
        {"plain", Crlf(messages::kPlain), true, false},
        {"html only", Crlf(messages::kHtmlLatin1), false, true},
        {"alternative", Crlf(messages::kAlternative), true, true},
        {"related inside alternative inside mixed", Crlf(messages::kMixedRelated), true, true},
        {"html only inside an attached message", Crlf(messages::kAttachedMessage), true, false},
        {"text attachment",
         Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/html\n\n<p>x"
              "</p>\n--b\nContent-Type: text/plain\nContent-Disposition: attachment; "
              "filename=a.txt\n\nnotes\n--b--\n"),
         false, true},
        {"no headers at all is text", "plain words", true, false},
        {"a lone image", Crlf("Content-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"),
         false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        CComPtrT<IBodyPart> text;
        CComPtrT<IBodyPart> html;
        // A missing body is not an error: the getter returns S_FALSE instead of S_OK. The checks
        // below require the out pointer to stay null in that case and to be set otherwise.
        EXPECT_EQ(message->get_TextBodyPart(&text), c.text ? S_OK : S_FALSE);
        EXPECT_EQ(message->get_HTMLBodyPart(&html), c.html ? S_OK : S_FALSE);
        EXPECT_EQ(static_cast<bool>(text), c.text);
        EXPECT_EQ(static_cast<bool>(html), c.html);
    }
}

// After a put, the written part keeps its declared charset when every new character exists in it,
// and it switches to UTF-8 otherwise; an unknown charset becomes UTF-8. Each case also reopens the
// saved message and requires the new text to read back unchanged.
TEST_F(CdoBody, PutKeepsTheCharsetWhenEveryCharacterFits)
{
    struct Case
    {
        const char* name;
        std::string content;
        bool html;
        std::u16string text;
        const char* charset; // of the written part
    };
    // The euro sign exists in Windows-1252, so that charset stays, while Ω does not, so the same
    // part switches to UTF-8. "Grüße" does not fit US-ASCII but "Regards" does.
    const std::vector<Case> cases = {
        {"windows-1252 takes the euro sign", Crlf(messages::kMixedRelated), false, u"5 \u20ac and more",
         "windows-1252"},
        {"windows-1252 text switches to UTF-8 for Greek", Crlf(messages::kMixedRelated), false,
         u"\u03a9 Omega", "utf-8"},
        {"us-ascii text switches to UTF-8", Crlf(messages::kPlain), false, u"Gr\u00fc\u00dfe", "utf-8"},
        {"us-ascii text stays for ASCII", Crlf(messages::kPlain), false, u"Regards", "us-ascii"},
        {"latin-1 html takes umlauts", Crlf(messages::kHtmlLatin1), true, u"<p>K\u00f6ln</p>", "iso-8859-1"},
        {"unknown charset becomes UTF-8", Crlf("Content-Type: text/plain; charset=x-unknown\n\nold"), false,
         u"K\u00f6ln", "utf-8"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        const HRESULT put =
            c.html ? message->put_HTMLBody(CTestBstr(c.text)) : message->put_TextBody(CTestBstr(c.text));
        ASSERT_EQ(put, S_OK);
        const std::string saved = Save(message.Get());
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(c.html ? HtmlBody(reopened.Get()) : TextBody(reopened.Get()), c.text);

        GMimeMessagePtr parsed = ParseWithGMime(saved);
        ASSERT_TRUE(parsed);
        // The charset is read from the first part of the edited type that GMime finds, a reading
        // of the saved bytes independent of CDO.
        GMimeObject* body =
            FirstPartOfType(g_mime_message_get_mime_part(parsed.get()), c.html ? "text/html" : "text/plain");
        ASSERT_NE(body, nullptr);
        const char* charset = g_mime_object_get_content_type_parameter(body, "charset");
        // A part without a charset parameter is taken as us-ascii, the MIME default. The
        // comparison ignores case, so "UTF-8" and "utf-8" both match, and a failure prints the
        // charset actually found.
        EXPECT_EQ(g_ascii_strcasecmp(charset != nullptr ? charset : "us-ascii", c.charset), 0)
            << (charset != nullptr ? charset : "(none)");
    }
}

// Characters the kept iso-8859-1 charset cannot hold are written as decimal character references
// while the charset stays. The ö fits and goes out as quoted-printable "=F6". Ω, U+03A9, becomes
// "&#937;". The emoji U+1F600, two UTF-16 units, becomes the single reference "&#128512;", not one
// reference per surrogate.
TEST_F(CdoBody, HtmlCharactersOutsideTheCharsetBecomeNumericReferences)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kHtmlLatin1));
    ASSERT_EQ(message->put_HTMLBody(CTestBstr(u"<p>K\u00f6ln \u03a9 \U0001F600</p>")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_NE(saved.find("charset=\"iso-8859-1\""), std::string::npos);
    EXPECT_NE(saved.find("<p>K=F6ln &#937; &#128512;</p>"), std::string::npos) << saved;
}

// The rewritten text must leave MailSafetyFault with nothing to report and must read back with
// each lone LF and lone CR turned into CR LF. The trailing blanks, the leading dot, the
// 3000-character line, the literal "=3D" and the line beginning "From " must come back unchanged.
TEST_F(CdoBody, WrittenBodiesAreMailSafe)
{
    // Long lines without blanks, 8-bit text, lone LF and CR, a line ending in blanks, a leading dot.
    const std::u16string awkward = u"first\nsecond\rthird \u00e4\u00f6\u00fc   \r\n." +
                                   std::u16string(3000, u'x') + u"\r\n=3D literal\r\nFrom the start";
    // The three sources are the Crlf forms of a plain and of an alternative message, and the plain
    // message's text unconverted, whose line ends are LF.
    for (const std::string& content :
         {Crlf(messages::kPlain), Crlf(messages::kAlternative), std::string(messages::kPlain)})
    {
        CComPtrT<IMessage> message = Open(content);
        ASSERT_EQ(message->put_TextBody(CTestBstr(awkward)), S_OK);
        const std::string saved = Save(message.Get());
        // Only the rewritten part is checked when the source itself had LF line ends.
        const std::string fault = content.find('\r') != std::string::npos ? MailSafetyFault(saved) : "";
        EXPECT_EQ(fault, "");
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(TextBody(reopened.Get()), u"first\r\nsecond\r\nthird \u00e4\u00f6\u00fc   \r\n." +
                                                std::u16string(3000, u'x') +
                                                u"\r\n=3D literal\r\nFrom the start");
    }
}

// The alternative message's text body was base64, and it is written back as base64 (here the UTF-8
// bytes of "Neu: ä") instead of switching to quoted-printable.
TEST_F(CdoBody, ABase64BodyStaysBase64)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kAlternative));
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"Neu: \u00e4")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(MailSafetyFault(saved), "");
    EXPECT_NE(saved.find("Content-Transfer-Encoding: base64\r\n\r\nTmV1OiDDpA==\r\n"), std::string::npos)
        << saved;
}

TEST_F(CdoBody, WrittenLinesAreEncodedExactly)
{
    // Lines that quoted-printable leaves as they are and lines it must touch, side by side: the
    // longest plain line, one more character, blanks, a leading "--", "=", a last line without
    // its break.
    const std::u16string x76(76, u'x');
    const std::u16string text =
        u"\u00e4\r\n" + x76 + u"\r\n" + x76 + u"x\r\nab \r\na\tb\r\n--x\r\na=b\r\ntail";
    const std::string x75(75, 'x');
    // In the expected bytes, ä becomes its UTF-8 "=C3=A4" and a 76-character line is left as it
    // is. A 77-character line becomes 75 characters, a soft-break "=" (76 in all) and then the
    // last two. The trailing blank becomes "=20", and the tab inside a line stays. The leading "-"
    // becomes "=2D" and "=" becomes "=3D". The last line gets no line break added.
    const std::string encoded =
        "=C3=A4\r\n" + x75 + "x\r\n" + x75 + "=\r\nxx\r\nab=20\r\na\tb\r\n=2D-x\r\na=3Db\r\ntail";
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    ASSERT_EQ(message->put_TextBody(CTestBstr(text)), S_OK);
    const std::string saved = Save(message.Get());
    // The encoded body must directly follow the transfer-encoding value and the blank line, so the
    // match also proves the field says quoted-printable.
    EXPECT_NE(saved.find("quoted-printable\r\n\r\n" + encoded), std::string::npos) << saved;

    // ASCII text stays 7bit while its lines are CR LF lines of at most 998 characters.
    struct Case
    {
        const char* name;
        std::u16string text;
        bool quoted;
    };
    // A 998-character line stays 7bit, while one more character forces quoted-printable. A lone CR
    // is turned into a line break rather than encoded. A NUL cannot go out as 7bit text.
    const std::vector<Case> cases = {
        {"998 characters", std::u16string(998, u'y') + u"\r\nz", false},
        {"999 characters", u"z\r\n" + std::u16string(999, u'y'), true},
        {"a lone CR becomes a line break", u"a\rb\r\n", false},
        {"a NUL", std::u16string(u"a\0b", 3), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> plain = Open(Crlf(messages::kPlain));
        ASSERT_EQ(plain->put_TextBody(CTestBstr(c.text)), S_OK);
        const std::string written = Save(plain.Get());
        // Only whether a quoted-printable transfer-encoding field appears anywhere in the saved
        // message is checked.
        EXPECT_EQ(written.find("Content-Transfer-Encoding: quoted-printable") != std::string::npos, c.quoted);
    }
}

TEST_F(CdoBody, ABodyKeepsItsTransferEncodingWhileItCarriesTheText)
{
    // An 8bit body stays 8bit while its lines stay within 998 octets and it holds no NUL; a
    // quoted-printable one stays quoted-printable; a 7bit one does not become 8bit.
    const auto plain = [](const std::string& encoding, const std::string& body)
    {
        // Builds a single-part UTF-8 text message with the given transfer encoding and body, so
        // the cases differ only in those two and in the new text.
        return "From: a@b.example\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
               "Content-Transfer-Encoding: " +
               encoding + "\r\n\r\n" + body;
    };
    const std::u16string umlauts(499, u'\u00e4'); // 998 octets in UTF-8
    struct Case
    {
        const char* name;
        std::string content;
        std::u16string text;
        std::string encoding;
        std::string body; // the saved body, when the case fixes it
    };
    // The 999-octet line is the 998 octets of ä's plus one x. In the multipart case, the new text
    // holds a line equal to the closing delimiter "--b1--", which 8bit would write out as it is,
    // so quoted-printable is expected.
    const std::vector<Case> cases = {
        {"8bit UTF-8 text", plain("8bit", "alt\r\n"), u"Gr\u00fc\u00dfe\r\naus M\u00fcnchen", "8bit",
         "Gr\xC3\xBC\xC3\x9F"
         "e\r\naus M\xC3\xBC"
         "nchen"},
        {"8bit, lone LF and CR become CR LF", plain("8bit", "alt\r\n"), u"\u00e4\n\u00f6\r\u00fc", "8bit",
         "\xC3\xA4\r\n\xC3\xB6\r\n\xC3\xBC"},
        {"8bit, a line of 998 octets", plain("8bit", "alt\r\n"), umlauts + u"\r\nx", "8bit", ""},
        {"8bit, a line of 999 octets", plain("8bit", "alt\r\n"), umlauts + u"x\r\n", "quoted-printable", ""},
        {"8bit, a NUL", plain("8bit", "alt\r\n"), std::u16string(u"\u00e4\0b", 3), "quoted-printable", ""},
        {"8BIT written in capitals", plain("8BIT", "alt\r\n"), u"\u00e4", "8bit", "\xC3\xA4"},
        {"quoted-printable, soft line breaks", plain("quoted-printable", "alt\r\n"),
         std::u16string(80, u'\u00fc'), "quoted-printable", ""},
        {"7bit with 8-bit text", plain("7bit", "alt\r\n"), u"\u00e4", "quoted-printable", "=C3=A4"},
        {"8bit in a multipart, a delimiter line in the text",
         "From: a@b.example\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nalt\r\n"
         "--b1--\r\n",
         u"\u00e4\r\n--b1--\r\n", "quoted-printable", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        ASSERT_EQ(message->put_TextBody(CTestBstr(c.text)), S_OK);
        const std::string saved = Save(message.Get());
        const size_t field = saved.find("Content-Transfer-Encoding: ");
        ASSERT_NE(field, std::string::npos) << saved;
        // The value runs from after the 27 characters of "Content-Transfer-Encoding: " to the line
        // end. It is lowercased so that the "8BIT" case compares equal to "8bit". In the multipart
        // case the first such field found is the part's, since the top header has none.
        std::string encoding = saved.substr(field + 27, saved.find("\r\n", field) - field - 27);
        for (char& letter : encoding)
            letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
        EXPECT_EQ(encoding, c.encoding) << saved;
        if (!c.body.empty())
        {
            // The body is the last thing saved, so the expected bytes are compared with the end of
            // the saved content; the 8bit cases show that no line break is added after the last
            // line.
            EXPECT_EQ(saved.substr(saved.size() - c.body.size()), c.body) << saved;
        }
        // Quoted-printable lines stay within 76 characters, every other line within 998 octets.
        const size_t limit = c.encoding == "quoted-printable" ? 76 : 998;
        // Every line after the first blank line must keep within the limit, including the
        // delimiter and part-header lines in the multipart case. The end falls back to the content
        // size for a last line without CR LF, and start = end + 2 then passes the size and ends
        // the loop.
        for (size_t start = saved.find("\r\n\r\n") + 4, end = 0; start < saved.size(); start = end + 2)
        {
            end = std::min(saved.find("\r\n", start), saved.size());
            EXPECT_LE(end - start, limit) << saved.substr(start, end - start);
        }
        // The expected reading turns each lone CR and each lone LF into CR LF, and i++ steps over
        // the inserted LF. For example, "ä\nö\rü" becomes "ä\r\nö\r\nü".
        std::u16string expected = c.text;
        for (size_t i = 0; i < expected.size(); ++i)
            if ((expected[i] == u'\r' && (i + 1 == expected.size() || expected[i + 1] != u'\n')) ||
                (expected[i] == u'\n' && (i == 0 || expected[i - 1] != u'\r')))
                expected.replace(i++, 1, u"\r\n");
        EXPECT_EQ(TextBody(Open(saved).Get()), expected);
    }
}

TEST_F(CdoBody, TextPutOnAnHtmlOnlyMessageKeepsTheHtmlVisible)
{
    const std::string html = Crlf(messages::kHtmlLatin1);
    CComPtrT<IMessage> message = Open(html);
    // The message starts as a single HTML part, so the text needs a new multipart around both
    // parts.
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"Disclaimer")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(MailSafetyFault(saved), "");
    // Both inline in a multipart/mixed, the HTML first; never a multipart/alternative.
    EXPECT_EQ(TopLevelTypes(saved), (std::vector<std::string>{"multipart/mixed", "text/html", "text/plain"}));
    EXPECT_NE(saved.find("Content-Disposition: inline"), std::string::npos);
    // The HTML part's content is the old bytes.
    EXPECT_NE(saved.find("\r\n\r\n<html><body><p>Gr=FC=DFe aus K=F6ln</p></body></html>\r\n"),
              std::string::npos);
    // The message's own fields stay on top; the subject and sender are still read.
    CComPtrT<IMessage> reopened = Open(saved);
    EXPECT_EQ(TextBody(reopened.Get()), u"Disclaimer");
    EXPECT_EQ(HtmlBody(reopened.Get()),
              u"<html><body><p>Gr\u00fc\u00dfe aus K\u00f6ln</p></body></html>\r\n");
    BSTR subject = nullptr;
    ASSERT_EQ(reopened->get_Subject(&subject), S_OK);
    // The subject must still read back decoded after the restructuring, so the message's fields
    // were kept on the message itself.
    EXPECT_EQ(TakeBstr(subject), u"Gr\u00fc\u00dfe aus K\u00f6ln");
}

// When the message is already a multipart/mixed whose alternative holds only HTML, the text goes
// into the mixed right after that alternative rather than inside it, and the PDF stays the one
// attachment.
TEST_F(CdoBody, TextPutBesideHtmlInAnExistingMixedGoesRightAfterTheHtml)
{
    const std::string content =
        Crlf("Content-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: multipart/alternative; "
             "boundary=a\n\n"
             "--a\nContent-Type: text/html\n\n<p>only html</p>\n--a--\n--m\nContent-Type: application/pdf\n"
             "Content-Disposition: attachment; filename=a.pdf\n\nPDF\n--m--\n");
    CComPtrT<IMessage> message = Open(content);
    ASSERT_EQ(message->put_TextBody(CTestBstr(u"Disclaimer")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(TopLevelTypes(saved), (std::vector<std::string>{"multipart/mixed", "multipart/alternative",
                                                              "text/plain", "application/pdf"}));
    CComPtrT<IMessage> reopened = Open(saved);
    EXPECT_EQ(TextBody(reopened.Get()), u"Disclaimer");
    CComPtrT<IBodyParts> attachments;
    LONG count = 0;
    ASSERT_EQ(reopened->get_Attachments(&attachments), S_OK);
    ASSERT_EQ(attachments->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
}

// With no text or HTML body, the text goes last into a multipart/mixed. A single-part message is
// wrapped, an existing mixed gets a new last part, and a multipart whose boundary never occurs is
// itself wrapped whole as the first child.
TEST_F(CdoBody, TextPutOnAMessageWithoutBodiesPutsTheTextAfterTheContent)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {"a lone image",
         Crlf("Subject: s\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"),
         {"multipart/mixed", "image/png", "text/plain"}},
        {"attachments only",
         Crlf("Subject: s\nContent-Type: multipart/mixed; boundary=m\n\n--m\nContent-Type: "
              "application/pdf\n\nPDF\n--m--\n"),
         {"multipart/mixed", "application/pdf", "text/plain"}},
        {"a multipart without its boundary",
         Crlf("Subject: s\nContent-Type: multipart/mixed; boundary=gone\n\n--other\n\nx\n"),
         {"multipart/mixed", "multipart/mixed", "text/plain"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        ASSERT_EQ(message->put_TextBody(CTestBstr(u"Disclaimer")), S_OK);
        const std::string saved = Save(message.Get());
        EXPECT_EQ(MailSafetyFault(saved), "");
        EXPECT_EQ(TopLevelTypes(saved), c.types);
        CComPtrT<IMessage> reopened = Open(saved);
        EXPECT_EQ(TextBody(reopened.Get()), u"Disclaimer");
    }
}

// Unlike text, HTML is not added where none exists: put_HTMLBody on a plain message returns
// E_FAIL, sets an error description, and leaves the saved bytes identical to the original.
TEST_F(CdoBody, HtmlPutWithoutAnHtmlBodyFailsAndSaysWhy)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    EXPECT_EQ(message->put_HTMLBody(CTestBstr(u"<p>x</p>")), E_FAIL);
    EXPECT_EQ(ErrorDescription(message.Get()), u"The message has no HTML body.");
    EXPECT_EQ(Save(message.Get()), Crlf(messages::kPlain));
}
} // namespace
