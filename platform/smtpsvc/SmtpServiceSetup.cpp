/*
 * Installs the SMTP source type, its sixteen event types and the source of one virtual service
 * into the event-binding database, adding only what is missing. The work runs inside
 * CBindingDatabase::Modify, whose callback edits the database records and sets changed whenever it
 * adds one. Records that already exist keep their names and contents, and bindings are never
 * touched. The source identifier comes from IndexedGuid applied to the source base identifier and
 * the instance number.
 */
#include "platform/smtpsvc/SmtpServiceSetup.h"

#include "platform/smtpsvc/BindingDatabase.h"

#include <iterator>

namespace
{
struct EventTypeEntry
{
    std::u16string_view id;
    std::u16string_view name;
};

// Each id is compared with the existing event types through SameId, so an entry already present in
// different letter case is not added a second time.
constexpr EventTypeEntry kEventTypes[] = {
    {u"{59175850-e533-11d1-aa67-00c04fa345f6}", u"SMTP Store Driver"},
    {u"{FF3CAA23-00B9-11d2-9DFB-00C04FA322BA}", u"SMTP Transport Submission"},
    {u"{A3ACFB0D-83FF-11d2-9E14-00C04FA322BA}", u"SMTP Transport Pre-Categorize"},
    {u"{960252A3-0A3A-11d2-9E00-00C04FA322BA}", u"SMTP Transport Categorize"},
    {u"{76719654-05A6-11d2-9dfd-00C04FA322BA}", u"SMTP Transport Post-Categorize"},
    {u"{283430C9-1850-11d2-9E03-00C04FA322BA}", u"SMTP Transport Router"},
    {u"{c6df52aa-7db0-11d2-94f4-00c04f79f1d6}", u"SMTP Message Tracking Log"},
    {u"{bd0b4366-8e03-11d2-94f6-00c04f79f1d6}", u"SMTP DNS Resolver Record"},
    {u"{ebf159de-a67e-11d2-94f7-00c04f79f1d6}", u"SMTP Maximum Message Size"},
    {u"{F6628C8D-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Inbound Command"},
    {u"{F6628C8E-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Server Response"},
    {u"{F6628C8F-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Session Start"},
    {u"{F6628C90-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Message Start"},
    {u"{F6628C91-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Per Recipient"},
    {u"{F6628C92-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Before Data"},
    {u"{F6628C93-0D5E-11d2-AA68-00C04FA35B82}", u"SMTP Protocol Session End"},
};
} // namespace

std::u16string SmtpService::SourceId(LONG instance)
{
    return CBindingDatabase::IndexedGuid(kSourceBaseId, instance);
}

HRESULT SmtpService::InstallIntoDatabase(LONG instance)
{
    return CBindingDatabase::Modify(
        [instance](CSeoDatabase& database, bool& changed)
        {
            CSeoSourceTypeRecord* sourceType = database.FindSourceType(kSourceTypeId);
            if (sourceType == nullptr)
            {
                database.sourceTypes.push_back({std::u16string(kSourceTypeId), u"SMTP Protocol", {}, {}});
                // The pointer to the new back element stays valid because this callback pushes
                // nothing else onto sourceTypes; later pushes go into its own eventTypes and
                // sources.
                sourceType = &database.sourceTypes.back();
                changed = true;
            }
            for (const EventTypeEntry& entry : kEventTypes)
            {
                bool present = false;
                for (const CSeoEventTypeRecord& eventType : sourceType->eventTypes)
                    present = present || CBindingDatabase::SameId(eventType.id, entry.id);
                if (!present)
                {
                    sourceType->eventTypes.push_back({std::u16string(entry.id), std::u16string(entry.name)});
                    changed = true;
                }
            }
            const std::u16string sourceId = SourceId(instance);
            if (sourceType->FindSource(sourceId) == nullptr)
            {
                // The display name is built from the decimal instance number, widened char by
                // char, so instance 2 gives "smtpsvc 2".
                const std::string number = std::to_string(instance);
                sourceType->sources.push_back(
                    {sourceId, u"smtpsvc " + std::u16string(number.begin(), number.end()), {}});
                changed = true;
            }
            return S_OK;
        });
}
