#pragma once
// The SMTP service's event-binding database: source types with their event types and sources,
// and per source and event type the bindings that tie a sink class to the event. It is one text
// file below the platform root, $VYR_PLATFORM_ROOT/smtpsvc/bindings.db; every change reads it,
// changes it and replaces it atomically under an exclusive lock, so the service, installers and
// the report tool may use it at once and no change is lost. A file that does not parse is
// reported and never rewritten.

#include "platform/com/ComBase.h"

#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A property value: a string or a 32-bit integer.
using SeoValue = std::variant<std::u16string, LONG>;

struct CSeoProperty
{
    std::u16string name;
    SeoValue value;
};

struct CSeoBindingRecord
{
    std::u16string id;
    std::u16string displayName;
    std::u16string sinkClass;
    bool enabled = true;
    std::vector<CSeoProperty> sourceProperties;

    // The property of that name (letter case ignored), or nullptr.
    const CSeoProperty* FindProperty(std::u16string_view name) const;
    void SetProperty(std::u16string_view name, SeoValue value);
};

struct CSeoEventTypeRecord
{
    std::u16string id;
    std::u16string displayName;
};

struct CSeoEventBindings
{
    std::u16string eventType;
    std::vector<CSeoBindingRecord> bindings;
};

struct CSeoSourceRecord
{
    std::u16string id;
    std::u16string displayName;
    std::vector<CSeoEventBindings> eventBindings;

    // The bindings of an event type; created empty when create is set, else nullptr when none.
    std::vector<CSeoBindingRecord>* FindBindings(std::u16string_view eventType, bool create);
    const std::vector<CSeoBindingRecord>* FindBindings(std::u16string_view eventType) const;
};

struct CSeoSourceTypeRecord
{
    std::u16string id;
    std::u16string displayName;
    std::vector<CSeoEventTypeRecord> eventTypes;
    std::vector<CSeoSourceRecord> sources;

    CSeoSourceRecord* FindSource(std::u16string_view id);
};

struct CSeoDatabase
{
    std::vector<CSeoSourceTypeRecord> sourceTypes;

    CSeoSourceTypeRecord* FindSourceType(std::u16string_view id);
    // The source of that source type and id, or nullptr.
    CSeoSourceRecord* FindSource(std::u16string_view sourceType, std::u16string_view source);
};

// The database is damaged: its file does not parse.
constexpr HRESULT SEO_E_DAMAGED = HRESULT_FROM_WIN32(1009); // ERROR_BADDB

class CBindingDatabase
{
public:
    // A change runs on the database as read; it returns S_OK and sets changed when the result is
    // to be written, any failure to leave the file as it was.
    using Change = std::function<HRESULT(CSeoDatabase& database, bool& changed)>;

    static std::string FilePath();
    // The database as it is now; an empty one when the file does not exist yet.
    static HRESULT Read(CSeoDatabase& database);
    // Reads, changes and writes the database under its exclusive lock.
    static HRESULT Modify(const Change& change);

    // The text form of the file, exposed for its own tests.
    static std::string Serialize(const CSeoDatabase& database);
    static bool Parse(const std::string& text, CSeoDatabase& database);

    // Whether two identifiers name the same thing: as GUIDs when both are GUIDs, otherwise as
    // texts without regard to ASCII letter case.
    static bool SameId(std::u16string_view first, std::u16string_view second);
    // The base GUID's first 32 bits plus the index, in braced upper-case text; empty when the
    // base is not a GUID.
    static std::u16string IndexedGuid(std::u16string_view base, LONG index);
};

// The platform root ($VYR_PLATFORM_ROOT, default /var/lib/vyr-platform) without a trailing slash.
std::string GetPlatformRoot();
