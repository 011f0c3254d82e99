// Summary properties as extended attributes of a real file.

#include "TraceTestSupport.h"

#include "include/FileSummaryInfoNTFS.h"
#include "platform/win32/SystemMessage.h"

#include <fstream>

namespace
{
namespace fs = std::filesystem;

// Each test gets a fresh file copy.html with a little content under the test's root. Its summary
// properties are checked as user.summary.* and user.docsummary.* extended attributes.
class SummaryPropertiesTest : public TraceTest
{
protected:
    void SetUp() override
    {
        TraceTest::SetUp();
        m_file = m_root / "copy.html";
        std::ofstream(m_file) << "content";
    }
    fs::path m_file;
};
} // namespace

TEST_F(SummaryPropertiesTest, SavingAgainReplacesBothSetsAndEmptyValuesAreWritten)
{
    {
        // The block ends the first object before the attributes are read back.
        CFileSummaryInfoNTFS<CommonErrorTraits> first(m_file.c_str());
        first.SetCategory("Sent mail");
        first.SetSubject("Gr\xFC\xDF"
                         "e"); // 8-bit text of the system code page
        first.SetComments("a.pdf");
        // A null author is still written, as an empty attribute.
        first.SetAuthor(nullptr);
        EXPECT_EQ(S_OK, first.Save());
    }
    EXPECT_EQ("Gr\xC3\xBC\xC3\x9F"
              "e",
              Attribute(m_file, "user.summary.subject")); // UTF-8
    EXPECT_EQ("", Attribute(m_file, "user.summary.author"));
    EXPECT_EQ("a.pdf", Attribute(m_file, "user.summary.comments"));

    // A second save on the same file replaces the whole summary set: the subject, set only the
    // first time, is gone, while the empty comments value is written.
    CFileSummaryInfoNTFS<CommonErrorTraits> second(m_file.c_str());
    second.SetTitle("to@example.com");
    second.SetComments("");
    EXPECT_EQ(S_OK, second.Save());
    EXPECT_EQ("to@example.com", Attribute(m_file, "user.summary.title"));
    EXPECT_EQ("", Attribute(m_file, "user.summary.comments"));
    EXPECT_EQ(std::nullopt, Attribute(m_file, "user.summary.subject"));
    // The document summary set had no values this time: it was not touched.
    EXPECT_EQ("Sent mail", Attribute(m_file, "user.docsummary.category"));
}

TEST_F(SummaryPropertiesTest, AFileThatCannotBeOpenedThrowsAtTheFirstStep)
{
    // The file does not exist, yet construction and the setter succeed, and the failure only comes
    // out of Save.
    CFileSummaryInfoNTFS<CommonErrorTraits> properties((m_root / "missing").c_str());
    properties.SetCategory("Sent mail");
    try
    {
        properties.Save();
        FAIL() << "no exception";
    }
    catch (const CVYROLEException& exception)
    {
        EXPECT_EQ("Failed to call StgOpenStorageEx", exception.GetMessage());
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), exception.GetErrorCode());
        EXPECT_EQ(119, exception.GetLine());
    }
}
