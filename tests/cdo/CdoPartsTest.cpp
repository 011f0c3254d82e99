// Attachments and related parts: listing them, adding local files, and the body part fields.

#include "tests/cdo/CdoFixture.h"
#include "tests/cdo/MimeCheck.h"
#include "tests/cdo/TestMessages.h"

#include <sys/stat.h>

#include <fstream>
#include <vector>

namespace
{
// Fixture helpers for the attachment tests: writing test files under Root(), turning paths into
// UTF-16 text, listing attachment file names, and setting one field of a body part.
class CdoParts : public CdoTest
{
protected:
    // Writes the bytes to a file under Root(), creating missing folders first, and returns the
    // full path. The stream is a temporary, so it is flushed and closed before the path is
    // returned.
    std::filesystem::path WriteFile(const std::string& name, const std::string& content)
    {
        const std::filesystem::path path = Root() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::u16string Wide(const std::filesystem::path& path)
    {
        const std::u8string text = path.u8string();
        std::u16string wide;
        // Each UTF-8 code unit becomes one UTF-16 unit without decoding, so a non-ASCII name would
        // come out as several wrong characters; such names go through a percent-encoded file URL
        // instead.
        for (char8_t c : text)
            wide += static_cast<char16_t>(c); // the test paths are ASCII
        return wide;
    }
    // Returns every attachment's FileName in collection order, fetching items 1 to Count because
    // the collection counts from one. EXPECT is used because gtest's ASSERT only works in
    // functions returning void.
    static std::vector<std::u16string> AttachmentNames(IMessage* message)
    {
        CComPtrT<IBodyParts> attachments;
        EXPECT_EQ(message->get_Attachments(&attachments), S_OK);
        LONG count = 0;
        EXPECT_EQ(attachments->get_Count(&count), S_OK);
        std::vector<std::u16string> names;
        for (LONG i = 1; i <= count; ++i)
        {
            CComPtrT<IBodyPart> part;
            EXPECT_EQ(attachments->get_Item(i, &part), S_OK);
            BSTR name = nullptr;
            EXPECT_EQ(part->get_FileName(&name), S_OK);
            names.push_back(TakeBstr(name));
        }
        return names;
    }
    // Looks the field up by name in the part's Fields, sets it to a string, and calls Update to
    // commit the change to the part.
    static void PutField(IBodyPart* part, std::u16string_view name, std::u16string_view text)
    {
        CComPtrT<IFields> fields;
        ASSERT_EQ(part->get_Fields(&fields), S_OK);
        CComPtrT<IField> field;
        ASSERT_EQ(fields->get_Item(CTestBstr(name), &field), S_OK);
        VARIANT value;
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(text);
        EXPECT_EQ(field->put_Value(value), S_OK);
        VariantClear(&value);
        EXPECT_EQ(fields->Update(), S_OK);
    }
};

// The expected lists show encoded names coming back decoded, an attached message counting with an
// empty name, and a lone image body counting as an attachment.
TEST_F(CdoParts, AttachmentsAreListedInOrderWithDecodedNames)
{
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::u16string> names;
    };
    // In the continuation case the first filename segment carries a charset and percent escapes
    // and the second is quoted plain text; both must be decoded and joined into one name.
    const std::vector<Case> cases = {
        {"none", Crlf(messages::kPlain), {}},
        // The inline image of the related HTML is no attachment.
        {"RFC 2231 and RFC 2047 names",
         Crlf(messages::kMixedRelated),
         {u"Preis\u00fcbersicht.pdf", u"Notiz \u00fc.txt"}},
        {"an attached message, without a name", Crlf(messages::kAttachedMessage), {u""}},
        {"RFC 2231 continuations in a charset",
         Crlf("Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n--b\nContent-Type: application/pdf\n"
              "Content-Disposition: attachment;\n filename*0*=iso-8859-1''K%F6ln;\n "
              "filename*1=\"-Plan.pdf\"\n\n"
              "x\n--b--\n"),
         {u"K\u00f6ln-Plan.pdf"}},
        {"a lone image", Crlf("Content-Type: image/png; name=\"a.png\"\n\nx"), {u"a.png"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        EXPECT_EQ(AttachmentNames(message.Get()), c.names);
    }
}

// The mixed-related sample has two attachments, so only 1 and 2 are valid; 0 and 3 both give
// E_INVALIDARG, and the error description names the index and the count.
TEST_F(CdoParts, ItemsCountFromOne)
{
    CComPtrT<IMessage> message = Open(Crlf(messages::kMixedRelated));
    CComPtrT<IBodyParts> attachments;
    ASSERT_EQ(message->get_Attachments(&attachments), S_OK);
    CComPtrT<IBodyPart> part;
    EXPECT_EQ(attachments->get_Item(0, &part), E_INVALIDARG);
    EXPECT_EQ(attachments->get_Item(3, &part), E_INVALIDARG);
    EXPECT_EQ(ErrorDescription(attachments.Get()), u"There is no body part 3; the collection holds 2.");
}

// A plain single-part message becomes multipart/mixed with its old text part intact, and a second
// attachment on the reopened result is appended without rewriting anything before it.
TEST_F(CdoParts, AddAttachmentMakesTheMessageMixedAndKeepsTheBody)
{
    std::string bytes;
    // Since 7 and 256 share no factor, the first 256 bytes already take every byte value, so the
    // file checks that binary content comes back unchanged.
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::filesystem::path file = WriteFile("folder/Quarterly Report.pdf", bytes);
    const std::string content = Crlf(messages::kPlain);
    CComPtrT<IMessage> message = Open(content);
    CComPtrT<IBodyPart> part;
    // Empty user and password; the part's file name is the last component of the path, without its
    // folder.
    ASSERT_EQ(message->AddAttachment(CTestBstr(Wide(file)), CTestBstr(u""), CTestBstr(u""), &part), S_OK);
    ASSERT_TRUE(part);
    BSTR name = nullptr;
    ASSERT_EQ(part->get_FileName(&name), S_OK);
    EXPECT_EQ(TakeBstr(name), u"Quarterly Report.pdf");

    const std::string saved = Save(message.Get());
    EXPECT_EQ(MailSafetyFault(saved), "");
    // The old text part: its fields moved below the new multipart, its content untouched.
    EXPECT_NE(
        saved.find("Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                   "Hello Bert,\r\n\r\nthe figures are attached.\r\nAnna\r\n"),
        std::string::npos);
    // GMime reads the result independently: the top part must be multipart/mixed and the PDF part
    // must decode to exactly the written bytes, carry its name and count as an attachment.
    GMimeMessagePtr parsed = ParseWithGMime(saved);
    ASSERT_TRUE(parsed);
    GMimeObject* top = g_mime_message_get_mime_part(parsed.get());
    EXPECT_EQ(MediaTypeOf(top), "multipart/mixed");
    GMimeObject* pdf = FirstPartOfType(top, "application/pdf");
    ASSERT_NE(pdf, nullptr);
    EXPECT_EQ(ContentOf(pdf), bytes);
    EXPECT_STREQ(g_mime_part_get_filename(GMIME_PART(pdf)), "Quarterly Report.pdf");
    EXPECT_TRUE(g_mime_part_is_attachment(GMIME_PART(pdf)));
    EXPECT_STREQ(g_mime_message_get_subject(parsed.get()), "Quarterly figures");

    // A second file joins the same multipart/mixed, after the first.
    CComPtrT<IMessage> reopened = Open(saved);
    const std::filesystem::path second = WriteFile("b\u00e4r.txt", "bear");
    // A file URL with percent-encoded UTF-8 reaches the non-ASCII name that Wide cannot pass; null
    // user, password and out-part arguments must be accepted.
    ASSERT_EQ(reopened->AddAttachment(CTestBstr(u"file://" + Wide(Root()) + u"/b%C3%A4r.txt"), nullptr,
                                      nullptr, nullptr),
              S_OK);
    EXPECT_EQ(AttachmentNames(reopened.Get()),
              (std::vector<std::u16string>{u"Quarterly Report.pdf", u"b\u00e4r.txt"}));
    const std::string twice = Save(reopened.Get());
    EXPECT_EQ(MailSafetyFault(twice), "");
    // The first save's bytes up to its last "--" must start the second save unchanged, so the new
    // part is added at the end of the multipart.
    EXPECT_EQ(twice.substr(0, saved.rfind("--")), saved.substr(0, saved.rfind("--")));
    GMimeMessagePtr parsedTwice = ParseWithGMime(twice);
    GMimeMultipart* outer = GMIME_MULTIPART(g_mime_message_get_mime_part(parsedTwice.get()));
    // Text, PDF and the new file; GMime indexes from 0, so the new file is at 2.
    ASSERT_EQ(g_mime_multipart_get_count(outer), 3);
    GMimeObject* text = g_mime_multipart_get_part(outer, 2);
    EXPECT_EQ(ContentOf(text), "bear");
}

// Each input that is no readable local file must fail with its own code, return no part, set an
// error description and leave the saved message identical to the input.
TEST_F(CdoParts, AddAttachmentRefusesWhatIsNoReadableLocalFile)
{
    const std::filesystem::path folder = Root() / "a folder";
    std::filesystem::create_directories(folder);
    const std::filesystem::path locked = WriteFile("locked.txt", "secret");
    ::chmod(locked.c_str(), 0);
    // chmod 0 removes every permission, but a process running as root reads the file anyway;
    // access() tells the two apart, and the locked case is added only when reading really fails.
    const bool rootCanReadAnyway = ::access(locked.c_str(), R_OK) == 0;
    struct Case
    {
        std::u16string url;
        HRESULT result;
    };
    // A folder fails with the same code as an unreadable file; http and ftp URLs and an empty
    // string are refused as invalid arguments.
    std::vector<Case> cases = {
        {Wide(folder), HRESULT_FROM_WIN32(5)},
        {Wide(Root() / "missing.pdf"), HRESULT_FROM_WIN32(2)},
        {u"http://192.0.2.1/x.pdf", E_INVALIDARG},
        {u"ftp://192.0.2.1/x.pdf", E_INVALIDARG},
        {u"", E_INVALIDARG},
    };
    if (!rootCanReadAnyway)
        cases.push_back({Wide(locked), HRESULT_FROM_WIN32(5)});
    const std::string content = Crlf(messages::kPlain);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.url.begin(), c.url.end()));
        CComPtrT<IMessage> message = Open(content);
        CComPtrT<IBodyPart> part;
        EXPECT_EQ(message->AddAttachment(CTestBstr(c.url), nullptr, nullptr, &part), c.result);
        EXPECT_FALSE(part);
        EXPECT_FALSE(ErrorDescription(message.Get()).empty());
        EXPECT_TRUE(Save(message.Get()) == content);
    }
}

// The file on disk differs in case and uses forward slashes; a lower-case backslash path must
// still find it, the name comes from the given path, and the part is typed image/gif.
TEST_F(CdoParts, WindowsStylePathsAreFoundWithoutRegardToCase)
{
    WriteFile("Templates/Images/Logo.GIF", "GIF89a");
    CComPtrT<IMessage> message = Open(Crlf(messages::kPlain));
    const std::u16string path = Wide(Root()) + u"\\templates\\images\\logo.gif";
    ASSERT_EQ(message->AddAttachment(CTestBstr(path), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(AttachmentNames(message.Get()), std::vector<std::u16string>{u"logo.gif"});
    EXPECT_NE(Save(message.Get()).find("Content-Type: image/gif; name=logo.gif"), std::string::npos);
}

// Two images added as related parts must sit with the HTML in a multipart/related, created where
// none exists, at the depth each case lists; the HTML text and attachment count survive a save and
// reopen.
TEST_F(CdoParts, RelatedPartsJoinTheHtmlInAMultipartRelated)
{
    const std::filesystem::path first = WriteFile("one.png", "PNG-one");
    const std::filesystem::path second = WriteFile("two.jpg", "JPG-two");
    struct Case
    {
        const char* name;
        std::string content;
        std::vector<std::string> path; // media types from the top to the HTML's parent
    };
    const std::vector<Case> cases = {
        {"html only", Crlf(messages::kHtmlLatin1), {"multipart/related"}},
        {"alternative", Crlf(messages::kAlternative), {"multipart/alternative", "multipart/related"}},
        {"existing related",
         Crlf(messages::kMixedRelated),
         {"multipart/mixed", "multipart/alternative", "multipart/related"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CComPtrT<IMessage> message = Open(c.content);
        BSTR before = nullptr;
        ASSERT_EQ(message->get_HTMLBody(&before), S_OK);
        // Each image gets a location reference equal to its id, then a Content-ID field holding
        // the id in angle brackets.
        for (const auto& [file, id] : {std::pair{first, u"img1"}, std::pair{second, u"img2"}})
        {
            CComPtrT<IBodyPart> part;
            ASSERT_EQ(message->AddRelatedBodyPart(CTestBstr(Wide(file)), CTestBstr(id), cdoRefTypeLocation,
                                                  nullptr, nullptr, &part),
                      S_OK);
            PutField(part.Get(), cdoFieldContentId, u"<" + std::u16string(id) + u">");
        }
        const std::string saved = Save(message.Get());
        EXPECT_EQ(MailSafetyFault(saved), "");
        CComPtrT<IMessage> reopened = Open(saved);
        BSTR after = nullptr;
        ASSERT_EQ(reopened->get_HTMLBody(&after), S_OK);
        EXPECT_EQ(TakeBstr(after), TakeBstr(before));
        EXPECT_EQ(AttachmentNames(reopened.Get()).size(), AttachmentNames(message.Get()).size());

        GMimeMessagePtr parsed = ParseWithGMime(saved);
        ASSERT_TRUE(parsed);
        GMimeObject* entity = g_mime_message_get_mime_part(parsed.get());
        // Checks each level's media type top-down and steps into the child of the next listed
        // type, except at the last level, so entity ends as the HTML's parent.
        for (size_t level = 0; level < c.path.size(); ++level)
        {
            ASSERT_EQ(MediaTypeOf(entity), c.path[level]);
            if (level + 1 < c.path.size())
                entity = ChildOfType(entity, c.path[level + 1]);
            ASSERT_NE(entity, nullptr);
        }
        GMimeMultipart* related = GMIME_MULTIPART(entity);
        EXPECT_EQ(MediaTypeOf(g_mime_multipart_get_part(related, 0)), "text/html");
        // The new images are read from the end, in the order added, so parts already in an
        // existing related sit before them untouched.
        const int count = g_mime_multipart_get_count(related);
        GMimeObject* png = g_mime_multipart_get_part(related, count - 2);
        GMimeObject* jpg = g_mime_multipart_get_part(related, count - 1);
        EXPECT_EQ(MediaTypeOf(png), "image/png");
        EXPECT_EQ(ContentOf(png), "PNG-one");
        // GMime returns the Content-ID without angle brackets; Content-Location carries the id
        // given as the location reference.
        EXPECT_STREQ(g_mime_object_get_content_id(png), "img1");
        EXPECT_STREQ(g_mime_object_get_header(png, "Content-Location"), "img1");
        EXPECT_EQ(MediaTypeOf(jpg), "image/jpeg");
        EXPECT_STREQ(g_mime_object_get_content_id(jpg), "img2");
    }
}

// A message without HTML refuses with E_FAIL and a description, a missing file fails with the same
// code as a missing attachment, and a cdoRefTypeId reference becomes the part's Content-ID.
TEST_F(CdoParts, RelatedPartsNeedAnHtmlBodyAndAReadableFile)
{
    const std::filesystem::path image = WriteFile("one.png", "PNG");
    CComPtrT<IMessage> plain = Open(Crlf(messages::kPlain));
    CComPtrT<IBodyPart> part;
    EXPECT_EQ(plain->AddRelatedBodyPart(CTestBstr(Wide(image)), CTestBstr(u"x"), cdoRefTypeLocation, nullptr,
                                        nullptr, &part),
              E_FAIL);
    EXPECT_EQ(ErrorDescription(plain.Get()), u"The message has no HTML body to add a related part to.");

    CComPtrT<IMessage> html = Open(Crlf(messages::kHtmlLatin1));
    EXPECT_EQ(html->AddRelatedBodyPart(CTestBstr(Wide(Root() / "gone.png")), CTestBstr(u"x"),
                                       cdoRefTypeLocation, nullptr, nullptr, &part),
              HRESULT_FROM_WIN32(2));
    // A content id reference is written as the part's Content-ID.
    ASSERT_EQ(html->AddRelatedBodyPart(CTestBstr(Wide(image)), CTestBstr(u"logo"), cdoRefTypeId, nullptr,
                                       nullptr, &part),
              S_OK);
    EXPECT_NE(Save(html.Get()).find("Content-ID: <logo>\r\n"), std::string::npos);
}
} // namespace
