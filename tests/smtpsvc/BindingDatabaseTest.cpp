// The event-binding database file, the envelope of Pickup files and the order in which the
// post-categorize event reaches its bindings.

#include "platform/smtpsvc/BindingDatabase.h"
#include "platform/smtpsvc/PickupEnvelope.h"
#include "platform/smtpsvc/PostCategorizeEvent.h"
#include "platform/smtpsvc/SmtpServiceSetup.h"
#include "tests/sink/SinkTestFixture.h"

#include <unistd.h>

namespace
{
using BindingDatabaseTest = SinkMachineTest;

// Returns the post-categorize bindings of source 1 under the service's source type. FindSource's
// result is dereferenced with no check, so the source must already exist; this is why each test
// that uses this helper installs first.
std::vector<CSeoBindingRecord>* PostCategorizeBindings(CSeoDatabase& database)
{
    return database.FindSource(SmtpService::kSourceTypeId, SmtpService::SourceId(1))
        ->FindBindings(SmtpService::kPostCategorizeEventType, true);
}

// Builds an enabled-by-default binding whose id has the number as eight hex digits inside braces.
// For example, 4 gives "{00000004-0000-...}" and 1003 gives "{000003EB-...}". The display name
// carries only the last decimal digit, so 1003 becomes "Binding 3". The id is widened byte by byte
// to char16_t, which works because the formatted text is pure ASCII.
CSeoBindingRecord Binding(int number, bool enabled = true, std::vector<CSeoProperty> properties = {})
{
    char id[64];
    std::snprintf(id, sizeof id, "{%08X-0000-0000-0000-000000000000}", number);
    const std::string text = id;
    return {std::u16string(text.begin(), text.end()),
            u"Binding " + std::u16string(1, char16_t(u'0' + number % 10)), u"Some.Sink", enabled,
            std::move(properties)};
}
} // namespace

TEST_F(BindingDatabaseTest, TextsWithSeparatorsSurviveTheFile)
{
    ASSERT_EQ(SmtpService::InstallIntoDatabase(1), S_OK);
    // The text holds a tab, CR LF, a backslash and a non-ASCII character. A file whose records are
    // tab-separated lines must encode each of these for the string to read back unchanged.
    const std::u16string awkward = u"tab\there, line\r\nbreak, back\\slash, umlaut \u00FC";
    ASSERT_EQ(CBindingDatabase::Modify(
                  [&](CSeoDatabase& database, bool& changed)
                  {
                      // The binding is disabled and has a negative Priority, so the read-back
                      // checks a false flag and a signed LONG as well as the awkward texts.
                      PostCategorizeBindings(database)->push_back(
                          {u"{00000001-0000-0000-0000-000000000000}",
                           awkward,
                           awkward,
                           false,
                           {{u"Priority", LONG(-7)}, {u"Rule", awkward}}});
                      changed = true;
                      return S_OK;
                  }),
              S_OK);
    CSeoDatabase database;
    ASSERT_EQ(CBindingDatabase::Read(database), S_OK);
    const CSeoBindingRecord& binding = PostCategorizeBindings(database)->at(0);
    EXPECT_EQ(binding.displayName, awkward);
    EXPECT_EQ(binding.sinkClass, awkward);
    EXPECT_FALSE(binding.enabled);
    // The property was stored as "Priority" but is looked up as "priority", so this lookup only
    // succeeds if FindProperty ignores case.
    EXPECT_EQ(std::get<LONG>(binding.FindProperty(u"priority")->value), -7);
    EXPECT_EQ(std::get<std::u16string>(binding.FindProperty(u"Rule")->value), awkward);
    // Sixteen event types are expected under the first source type after one install.
    EXPECT_EQ(database.sourceTypes.at(0).eventTypes.size(), 16u);
    // Installing again adds nothing and keeps the binding.
    ASSERT_EQ(SmtpService::InstallIntoDatabase(1), S_OK);
    CSeoDatabase again;
    ASSERT_EQ(CBindingDatabase::Read(again), S_OK);
    // Comparing the serialized forms of two separate reads shows that the second install changed
    // nothing in the file, the earlier binding included.
    EXPECT_EQ(CBindingDatabase::Serialize(again), CBindingDatabase::Serialize(database));
}

TEST_F(BindingDatabaseTest, ADamagedFileIsReportedAndNeverRewritten)
{
    std::filesystem::create_directories(m_root / "smtpsvc");
    // The header is followed by a "T" record with a single field, which Read must reject as
    // damaged.
    WriteText(CBindingDatabase::FilePath(), "VYRSEO 1\nT\tonly one field\n");
    CSeoDatabase database;
    EXPECT_EQ(CBindingDatabase::Read(database), SEO_E_DAMAGED);
    EXPECT_EQ(SmtpService::InstallIntoDatabase(1), SEO_E_DAMAGED);
    // The file still holds exactly the damaged text, so the failed install did not replace it with
    // a fresh database.
    EXPECT_EQ(ReadText(CBindingDatabase::FilePath()), "VYRSEO 1\nT\tonly one field\n");
}

TEST_F(BindingDatabaseTest, ChangesOfSeveralProcessesAreAllKept)
{
    ASSERT_EQ(SmtpService::InstallIntoDatabase(1), S_OK);
    // Four processes making 25 changes each, each change its own Modify, must leave 100 bindings;
    // an update lost between processes would leave fewer.
    constexpr int kProcesses = 4, kChanges = 25;
    std::vector<pid_t> children;
    for (int process = 0; process < kProcesses; ++process)
    {
        // Each fork makes a separate process, so only coordination between processes can keep
        // their read-modify-write cycles from overwriting each other.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            for (int change = 0; change < kChanges; ++change)
                if (FAILED(CBindingDatabase::Modify(
                        [&](CSeoDatabase& database, bool& changed)
                        {
                            // process * 1000 + change gives every binding a distinct id, e.g.
                            // process 2, change 7 is 2007.
                            PostCategorizeBindings(database)->push_back(Binding(process * 1000 + change));
                            changed = true;
                            return S_OK;
                        })))
                    _exit(1);
            _exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children)
    {
        int status = 0;
        waitpid(child, &status, 0);
        // A child that failed a Modify or died abnormally fails this check.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CSeoDatabase database;
    ASSERT_EQ(CBindingDatabase::Read(database), S_OK);
    EXPECT_EQ(PostCategorizeBindings(database)->size(), std::size_t(kProcesses * kChanges));
}

TEST_F(BindingDatabaseTest, EnabledBindingsInPriorityOrder)
{
    ASSERT_EQ(SmtpService::InstallIntoDatabase(1), S_OK);
    ASSERT_EQ(CBindingDatabase::Modify(
                  [](CSeoDatabase& database, bool& changed)
                  {
                      auto& bindings = *PostCategorizeBindings(database);
                      bindings.push_back(Binding(1, true, {{u"Priority", LONG(300)}}));
                      bindings.push_back(Binding(2)); // no priority: the default 24575
                      // Binding 3 has the lowest priority number but is disabled, so it must not
                      // appear in the result.
                      bindings.push_back(Binding(3, false, {{u"Priority", LONG(1)}}));
                      bindings.push_back(Binding(4, true, {{u"Priority", LONG(100)}}));
                      bindings.push_back(Binding(5, true, {{u"Priority", LONG(300)}}));
                      changed = true;
                      return S_OK;
                  }),
              S_OK);
    CPostCategorizeEvent event;
    std::vector<CPostCategorizeEvent::Binding> bindings;
    ASSERT_EQ(event.GetEnabledBindings(bindings), S_OK);
    std::vector<LONG> priorities;
    std::vector<std::u16string> ids;
    for (const auto& binding : bindings)
    {
        priorities.push_back(binding.priority);
        // The eight hex digits after the opening brace name the binding, e.g. "00000004".
        ids.push_back(binding.id.substr(1, 8));
    }
    // Order is ascending by priority, with the default last. Bindings 1 and 5 share 300 and stay
    // in the order they were added, 1 before 5.
    EXPECT_EQ(priorities, (std::vector<LONG>{100, 300, 300, 24575}));
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"00000004", u"00000001", u"00000005", u"00000002"}));
}

TEST(PickupEnvelopeTest, EnvelopeLines)
{
    struct Case
    {
        std::string file;
        bool valid;
        std::string sender;
        std::size_t recipients;
        std::string content;
    };
    // The valid cases show header names matched without regard to case, surrounding spaces
    // trimmed, an angle-bracketed receiver counted, and content starting right after the last
    // envelope line. The refused cases are: no envelope, a sender alone, a receiver alone, two
    // senders, an empty sender and an empty file.
    const Case cases[] = {
        {"X-Sender: a@x.com\r\nX-Receiver: b@y.com\r\nX-Receiver: <c@y.com>\r\nSubject: s\r\n\r\nbody", true,
         "a@x.com", 2, "Subject: s\r\n\r\nbody"},
        {"x-sender:a@x.com\nx-RECEIVER:  b@y.com \nSubject: s\n", true, "a@x.com", 1, "Subject: s\n"},
        {"Subject: s\r\n\r\nbody", false, "", 0, ""},
        {"X-Sender: a@x.com\r\nSubject: s\r\n", false, "", 0, ""},
        {"X-Receiver: b@y.com\r\n", false, "", 0, ""},
        {"X-Sender: a@x.com\r\nX-Sender: b@x.com\r\nX-Receiver: b@y.com\r\n", false, "", 0, ""},
        {"X-Sender: \r\nX-Receiver: b@y.com\r\n", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.file);
        CPickupEnvelope envelope;
        std::string content, error;
        ASSERT_EQ(CPickupEnvelope::Split(test.file, envelope, content, error), test.valid);
        if (!test.valid)
        {
            // Every refusal must come with a reason; content is not checked then.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(envelope.sender, test.sender);
        EXPECT_EQ(envelope.recipients.size(), test.recipients);
        EXPECT_EQ(content, test.content);
    }
}
