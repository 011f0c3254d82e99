// Sender, subject, recipients, date and the header fields of the message.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/TestMessages.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace
{
class CdoHeader : public CdoTest
{
protected:
    using Getter = HRESULT (IMessage::*)(BSTR*);
    // Calls any IMessage string getter through a pointer to member, so one helper serves From,
    // Subject, To and CC; TakeBstr frees the returned BSTR.
    static std::u16string Get(IMessage* message, Getter getter)
    {
        BSTR text = nullptr;
        EXPECT_EQ((message->*getter)(&text), S_OK);
        return TakeBstr(text);
    }
    // The VARIANT owns its new BSTR, so each caller releases it with VariantClear after put_Value
    // has taken the value.
    static VARIANT Text(std::u16string_view text)
    {
        VARIANT value;
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text);
        return value;
    }
    // The lookup succeeds even for a header the message lacks: the X-Missing and importance tests
    // get such a field, and its value reads as empty.
    static CComPtrT<IField> Field(IMessage* message, std::u16string_view name)
    {
        CComPtrT<IFields> fields;
        EXPECT_EQ(message->get_Fields(&fields), S_OK);
        CComPtrT<IField> field;
        EXPECT_EQ(fields->get_Item(CTestBstr(name), &field), S_OK);
        return field;
    }
    // VT_EMPTY becomes the marker "<empty>" so that an absent field compares as a string; any
    // other value is read as a BSTR, copied, then cleared.
    static std::u16string FieldText(IField* field)
    {
        VARIANT value;
        EXPECT_EQ(field->get_Value(&value), S_OK);
        if (value.vt == VT_EMPTY)
            return u"<empty>";
        std::u16string text = BstrToString(value.bstrVal);
        VariantClear(&value);
        return text;
    }
};

// One input message with the decoded values expected back from From, Subject, To and CC; an empty
// string means that header is absent.
struct HeaderCase
{
    const char* name;
    std::string content;
    std::u16string from;
    std::u16string subject;
    std::u16string to;
    std::u16string cc;
};

std::vector<HeaderCase> HeaderCases()
{
    return {
        {"plain", Crlf(messages::kPlain), u"Anna Example <anna@example.com>", u"Quarterly figures",
         u"Bert <bert@example.org>, carl@example.org", u"\"Dora D.\" <dora@example.org>"},
        {"encoded words", Crlf(messages::kHtmlLatin1), u"J\u00f6rg M\u00fcller <joerg@example.com>",
         u"Gr\u00fc\u00dfe aus K\u00f6ln", u"bert@example.org", u""},
        {"8-bit bytes",
         Crlf("From: J\xf6rg <j@example.com>\nSubject: Gr\xc3\xbc\xc3\x9f"
              "e\n\nbody"),
         u"J\u00f6rg <j@example.com>", u"Gr\u00fc\u00dfe", u"", u""},
        {"folded, mixed encodings",
         Crlf("Subject: =?utf-8?b?S8O2bG4=?= and\n =?koi8-r?b?8NLJ18XU?=\nTo: "
              "a@example.org,\n\tb@example.org\n\nx"),
         u"", u"K\u00f6ln and \u041f\u0440\u0438\u0432\u0435\u0442", u"a@example.org,\tb@example.org", u""},
        {"no headers", "no header here", u"", u"", u"", u""},
    };
}

// The raw mailheader:from field must agree with get_From, and it must read as "<empty>" where the
// message has no From.
TEST_F(CdoHeader, FieldsReadDecodedAndEmptyWhenMissing)
{
    for (const HeaderCase& c : HeaderCases())
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        EXPECT_EQ(Get(message.Get(), &IMessage::get_From), c.from);
        EXPECT_EQ(Get(message.Get(), &IMessage::get_Subject), c.subject);
        EXPECT_EQ(Get(message.Get(), &IMessage::get_To), c.to);
        EXPECT_EQ(Get(message.Get(), &IMessage::get_CC), c.cc);
        EXPECT_EQ(FieldText(Field(message.Get(), u"urn:schemas:mailheader:from").Get()),
                  c.from.empty() ? u"<empty>" : c.from);
    }
}

// Writing back exactly the decoded text must not re-encode or re-fold anything, so the saved bytes
// must equal the input in every case, including the raw 8-bit and the folded ones.
TEST_F(CdoHeader, PuttingBackWhatWasReadLeavesTheRawFields)
{
    for (const HeaderCase& c : HeaderCases())
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        EXPECT_EQ(message->put_From(CTestBstr(c.from)), S_OK);
        EXPECT_EQ(message->put_Subject(CTestBstr(c.subject)), S_OK);
        EXPECT_TRUE(Save(message.Get()) == c.content);
    }
}

TEST_F(CdoHeader, NonAsciiDisplayNameIsWrittenAsUtf8Words)
{
    // Latin-1 would hold this name, yet it goes out in UTF-8 like every other name.
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    const std::u16string from = u"J\u00f6rg M\u00fcller <jm@example.com>";
    ASSERT_EQ(message->put_From(CTestBstr(from)), S_OK);
    const std::string saved = Save(message.Get());
    // The search starts at the CR LF before "From: " so that a field merely ending in "From: "
    // cannot match; the +2 skips that CR LF, and the length runs to the next CR LF.
    const std::size_t start = saved.find("\r\nFrom: ");
    ASSERT_NE(start, std::string::npos);
    std::string line = saved.substr(start + 2, saved.find("\r\n", start + 2) - start - 2);
    // Lowercasing lets the check accept any case in the field name and in the charset label.
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_TRUE(line.starts_with("from: =?utf-8?")) << line;
    EXPECT_EQ(Get(Open(saved).Get(), &IMessage::get_From), from);
}

// The en dash and the Japanese characters are outside Latin-1, and the long runs of w and z make
// the subject too long for one line, so the writer must split it into several encoded words.
TEST_F(CdoHeader, NewValuesAreEncodedAndReadBack)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    const std::u16string subject = u"Gr\u00fc\u00dfe \u2013 " + std::u16string(40, u'w') + u" \u65e5\u672c " +
                                   std::u16string(30, u'z') + u" end";
    const std::u16string from = u"\"M\u00fcller, Hans\" <hm@example.com>";
    ASSERT_EQ(message->put_Subject(CTestBstr(subject)), S_OK);
    ASSERT_EQ(message->put_From(CTestBstr(from)), S_OK);
    // The field reads the sender as it will be written.
    EXPECT_EQ(FieldText(Field(message.Get(), u"urn:schemas:mailheader:from").Get()),
              u"M\u00fcller, Hans <hm@example.com>");
    const std::string saved = Save(message.Get());
    // An empty string from MailSafetyFault means the saved text broke none of its checks.
    EXPECT_EQ(MailSafetyFault(saved), "");
    EXPECT_NE(saved.find("<hm@example.com>\r\n"), std::string::npos);
    // The other fields stay where and as they were.
    EXPECT_TRUE(saved.starts_with(Crlf(messages::kPlain).substr(0, Crlf(messages::kPlain).find("From:"))));
    EXPECT_NE(saved.find("\r\nTo: Bert <bert@example.org>, carl@example.org\r\n"), std::string::npos);

    // GMime serves as a second decoder, so the encoding is checked by more than this library's own
    // reader.
    GMimeMessagePtr parsed = ParseWithGMime(saved);
    ASSERT_TRUE(parsed);
    EXPECT_STREQ(g_mime_message_get_subject(parsed.get()), CMimeTestText(subject).c_str());
    CComPtrT<IMessage> reopened = Open(saved);
    EXPECT_EQ(Get(reopened.Get(), &IMessage::get_Subject), subject);
    EXPECT_EQ(Get(reopened.Get(), &IMessage::get_From), u"M\u00fcller, Hans <hm@example.com>");
}

TEST_F(CdoHeader, ALineBreakInAValueCannotStartANewField)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    ASSERT_EQ(message->put_Subject(CTestBstr(u"Hello\r\nBcc: victim@example.net")), S_OK);
    const std::string saved = Save(message.Get());
    EXPECT_EQ(saved.find("\r\nBcc:"), std::string::npos);
    // CR and LF each become a space, giving two spaces between "Hello" and "Bcc:", and the text
    // stays inside Subject.
    EXPECT_NE(saved.find("Subject: Hello  Bcc: victim@example.net\r\n"), std::string::npos);
}

TEST_F(CdoHeader, SentOnIsTheDateInLocalTime)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    DATE sentOn = 0;
    ASSERT_EQ(message->get_SentOn(&sentOn), S_OK);
    // Mon, 14 Dec 2026 10:00:00 +0100 is 09:00 UTC.
    std::tm utc{};
    utc.tm_year = 2026 - 1900;
    utc.tm_mon = 11;
    utc.tm_mday = 14;
    utc.tm_hour = 9;
    // A DATE counts days from 1899-12-30, and 25569 days separate that day from 1970-01-01, so
    // seconds divided by 86400 plus 25569 is the DATE. Passing the local broken-down time to
    // timegm gives local wall-clock seconds, which is what a local-time DATE holds; in a zone at
    // +01:00 this reads 10:00. The tolerance is one second.
    const std::time_t instant = timegm(&utc);
    std::tm local{};
    localtime_r(&instant, &local);
    const DATE expected = static_cast<double>(timegm(&local)) / 86400.0 + 25569.0;
    EXPECT_NEAR(sentOn, expected, 1.0 / 86400);

    CComPtrT<IMessage> undated = Open(Crlf("Subject: s\n\nbody"));
    // Without a Date field the call fails, and the reason can be read through IComErrorSource.
    EXPECT_EQ(undated->get_SentOn(&sentOn), E_FAIL);
    EXPECT_EQ(ErrorDescription(undated.Get()), u"The message has no Date field.");
}

TEST_F(CdoHeader, FieldValuesTakeEffectOnUpdate)
{
    const std::string content = Crlf(messages::kPlain);
    CComPtrT<IMessage> message = Open(content);
    CComPtrT<IFields> fields;
    ASSERT_EQ(message->get_Fields(&fields), S_OK);
    CComPtrT<IField> missing;
    ASSERT_EQ(fields->get_Item(CTestBstr(u"urn:schemas:mailheader:X-Missing"), &missing), S_OK);
    EXPECT_EQ(FieldText(missing.Get()), u"<empty>");

    VARIANT value = Text(u"Disclaimer \u00e4");
    ASSERT_EQ(missing->put_Value(value), S_OK);
    VariantClear(&value);
    CComPtrT<IField> cc;
    // The name is matched without regard to case, so this upper-case name reaches the CC field.
    ASSERT_EQ(fields->get_Item(CTestBstr(u"URN:SCHEMAS:MAILHEADER:CC"), &cc), S_OK);
    VARIANT empty;
    VariantInit(&empty);
    ASSERT_EQ(cc->put_Value(empty), S_OK);
    // put_Value only stages the value: until Update, Save still writes the original bytes.
    EXPECT_TRUE(Save(message.Get()) == content); // nothing written before Update

    ASSERT_EQ(fields->Update(), S_OK);
    EXPECT_EQ(FieldText(missing.Get()), u"Disclaimer \u00e4");
    const std::string saved = Save(message.Get());
    // The empty VARIANT removes Cc, while the non-ASCII value of the new header goes out as an
    // encoded word.
    EXPECT_EQ(saved.find("\r\nCc:"), std::string::npos);
    EXPECT_NE(saved.find("\r\nX-Missing: Disclaimer =?"), std::string::npos);
}

TEST_F(CdoHeader, AFieldOutsideTheMailHeadersCannotBeWritten)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    CComPtrT<IFields> fields;
    ASSERT_EQ(message->get_Fields(&fields), S_OK);
    CComPtrT<IField> field;
    ASSERT_EQ(fields->get_Item(CTestBstr(u"urn:schemas:httpmail:importance"), &field), S_OK);
    EXPECT_EQ(FieldText(field.Get()), u"<empty>");
    VARIANT value = Text(u"high");
    // put_Value accepts the value, and the failure shows only when Update runs.
    ASSERT_EQ(field->put_Value(value), S_OK);
    VariantClear(&value);
    EXPECT_EQ(fields->Update(), E_INVALIDARG);
    EXPECT_EQ(ErrorDescription(fields.Get()),
              u"The field \"urn:schemas:httpmail:importance\" cannot be written.");
}
} // namespace
