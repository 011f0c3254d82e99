/*
 * Keeps binding records in one text file under the platform root and converts between that file
 * and a CSeoDatabase tree. The tree holds source types, event types, sources, binding groups per
 * event type and binding properties. Serialize writes a magic first line, then one tab-separated
 * line per record, each nested record following its parent. Parse rebuilds the tree by attaching
 * each line to the last record of the level above. Modify takes a lock file beside the database,
 * reads it, runs the caller's change in memory and writes the result back only when the change
 * succeeds and reports a change.
 */
#include "platform/smtpsvc/BindingDatabase.h"

#include "platform/com/ComGuid.h"
#include "platform/registry/Registry.h"
#include "platform/smtpsvc/DurableFile.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/CodePage.h"

#include <algorithm>
#include <cerrno>
#include <sstream>

namespace
{
constexpr const char* kMagic = "VYRSEO 1";

// Only ASCII A to Z are folded, and strings of different length compare unequal because std::equal
// is given both end iterators.
bool EqualsIgnoringCase(std::u16string_view first, std::u16string_view second)
{
    return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                      [](char16_t a, char16_t b)
                      {
                          const auto lower = [](char16_t c)
                          { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
                          return lower(a) == lower(b);
                      });
}

// Fields are separated by tabs; a field escapes the characters that would break its line.
std::string EscapeField(std::u16string_view text)
{
    std::string escaped;
    // The text is converted to UTF-8 first, so escaping works on bytes; a tab inside a display
    // name becomes a backslash and t, which keeps the field on one line and free of separators.
    for (char ch : WideToMultiByte(text, CP_UTF8))
    {
        switch (ch)
        {
        case '\\':
            escaped += "\\\\";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += ch;
        }
    }
    return escaped;
}

// Reverses EscapeField and fails on a backslash at the end of the field or one followed by
// anything but a backslash, t, n or r, so a damaged file is rejected rather than read loosely;
// bytes are converted from UTF-8 only once the whole field is known.
bool UnescapeField(std::string_view field, std::u16string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] != '\\')
        {
            bytes += field[i];
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i])
        {
        case '\\':
            bytes += '\\';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        default:
            return false;
        }
    }
    text = MultiByteToWide(bytes, CP_UTF8);
    return true;
}

// Always returns at least one field: an empty line gives one empty field, and "E\tx\t" gives "E",
// "x" and "", so a trailing tab adds an empty field that makes the count checks in ParseLine fail.
std::vector<std::string_view> SplitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;)
    {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// std::stoll throws when there are no digits or on overflow, and that is caught here; used must
// cover the whole text, so "12x" fails, and values outside the 32-bit signed range such as
// "2147483648" are refused.
bool ParseLong(std::string_view text, LONG& value)
{
    try
    {
        std::size_t used = 0;
        const long long parsed = std::stoll(std::string(text), &used, 10);
        if (used != text.size() || parsed < INT32_MIN || parsed > INT32_MAX)
            return false;
        value = static_cast<LONG>(parsed);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// 0 maps to S_OK, EACCES and EPERM to one Win32-based code, and every other errno to a single
// other code, so callers can tell denied access apart from other failures.
HRESULT FromErrno(int error)
{
    return error == 0 ? S_OK : HRESULT_FROM_WIN32(error == EACCES || error == EPERM ? 5u : 1013u);
}

// One line of the file, applied to the database built so far.
bool ParseLine(std::string_view line, CSeoDatabase& database)
{
    // SplitFields never returns an empty vector, so fields[0] is safe; every field after the kind
    // is unescaped, including the number on a Pi line, and one bad escape fails the whole line.
    const std::vector<std::string_view> fields = SplitFields(line);
    const std::string_view kind = fields[0];
    std::vector<std::u16string> texts;
    for (std::size_t i = 1; i < fields.size(); ++i)
        if (!UnescapeField(fields[i], texts.emplace_back()))
            return false;

    // Each record attaches to the most recent record of the level above, so the file's order
    // defines nesting; these pointers are taken before any push, and a line whose parent is
    // missing, such as an S line before any T line, falls through to the failing else.
    CSeoSourceTypeRecord* sourceType = database.sourceTypes.empty() ? nullptr : &database.sourceTypes.back();
    CSeoSourceRecord* source =
        sourceType && !sourceType->sources.empty() ? &sourceType->sources.back() : nullptr;
    CSeoBindingRecord* binding =
        source && !source->eventBindings.empty() && !source->eventBindings.back().bindings.empty()
            ? &source->eventBindings.back().bindings.back()
            : nullptr;
    // Each kind requires an exact field count; on a B line the third text is the enabled flag,
    // which is accepted only as "0" or "1".
    if (kind == "T" && texts.size() == 2)
        database.sourceTypes.push_back({texts[0], texts[1], {}, {}});
    else if (kind == "E" && texts.size() == 2 && sourceType)
        sourceType->eventTypes.push_back({texts[0], texts[1]});
    else if (kind == "S" && texts.size() == 2 && sourceType)
        sourceType->sources.push_back({texts[0], texts[1], {}});
    else if (kind == "B" && texts.size() == 5 && source && (texts[2] == u"0" || texts[2] == u"1"))
    {
        // Bindings of one event type are written together, so a new event type starts a group.
        if (source->eventBindings.empty() ||
            !CBindingDatabase::SameId(source->eventBindings.back().eventType, texts[0]))
            source->eventBindings.push_back({texts[0], {}});
        source->eventBindings.back().bindings.push_back({texts[1], texts[3], texts[4], texts[2] == u"1", {}});
    }
    else if (kind == "Ps" && texts.size() == 2 && binding)
        binding->sourceProperties.push_back({texts[0], texts[1]});
    else if (kind == "Pi" && fields.size() == 3 && binding)
    {
        // Pi values must be decimal text in the 32-bit signed range, and ParseLong rejects
        // anything else.
        LONG value = 0;
        if (!ParseLong(fields[2], value))
            return false;
        binding->sourceProperties.push_back({texts[0], value});
    }
    else
        return false;
    return true;
}
} // namespace

// Returns the first property whose name matches ignoring ASCII case, or null.
const CSeoProperty* CSeoBindingRecord::FindProperty(std::u16string_view name) const
{
    for (const CSeoProperty& property : sourceProperties)
        if (EqualsIgnoringCase(property.name, name))
            return &property;
    return nullptr;
}

// Replaces the value of the first name that matches ignoring case and keeps that name's stored
// spelling; a new property is appended only when none matches, so names set through here stay
// unique.
void CSeoBindingRecord::SetProperty(std::u16string_view name, SeoValue value)
{
    for (CSeoProperty& property : sourceProperties)
        if (EqualsIgnoringCase(property.name, name))
        {
            property.value = std::move(value);
            return;
        }
    sourceProperties.push_back({std::u16string(name), std::move(value)});
}

// With create set, an unknown event type gets a new empty group appended and that group's list is
// returned; without it, the result is null.
std::vector<CSeoBindingRecord>* CSeoSourceRecord::FindBindings(std::u16string_view eventType, bool create)
{
    for (CSeoEventBindings& group : eventBindings)
        if (CBindingDatabase::SameId(group.eventType, eventType))
            return &group.bindings;
    if (!create)
        return nullptr;
    eventBindings.push_back({std::u16string(eventType), {}});
    return &eventBindings.back().bindings;
}

const std::vector<CSeoBindingRecord>* CSeoSourceRecord::FindBindings(std::u16string_view eventType) const
{
    // Calls the non-const overload with create false, which only searches, so the object is not
    // changed.
    return const_cast<CSeoSourceRecord*>(this)->FindBindings(eventType, false);
}

CSeoSourceRecord* CSeoSourceTypeRecord::FindSource(std::u16string_view sourceId)
{
    for (CSeoSourceRecord& source : sources)
        if (CBindingDatabase::SameId(source.id, sourceId))
            return &source;
    return nullptr;
}

CSeoSourceTypeRecord* CSeoDatabase::FindSourceType(std::u16string_view id)
{
    for (CSeoSourceTypeRecord& sourceType : sourceTypes)
        if (CBindingDatabase::SameId(sourceType.id, id))
            return &sourceType;
    return nullptr;
}

CSeoSourceRecord* CSeoDatabase::FindSource(std::u16string_view sourceType, std::u16string_view source)
{
    // Null when either the source type or the source is not found.
    CSeoSourceTypeRecord* type = FindSourceType(sourceType);
    return type ? type->FindSource(source) : nullptr;
}

std::string GetPlatformRoot()
{
    // The registry lies in the root's folder "registry", so both agree on the root.
    std::string folder = GetRegistryFolder();
    // Removes the length of "/registry" from the end, so "/opt/p/registry" gives "/opt/p"; this
    // relies on the registry folder ending in that name.
    return folder.substr(0, folder.size() - std::string_view("/registry").size());
}

std::string CBindingDatabase::FilePath()
{
    return GetPlatformRoot() + "/smtpsvc/bindings.db";
}

std::string CBindingDatabase::Serialize(const CSeoDatabase& database)
{
    // Output order matches what ParseLine expects: each T line is followed by its E lines, then
    // each S line with its B lines, and each binding's P lines come directly after it.
    std::string text = std::string(kMagic) + "\n";
    for (const CSeoSourceTypeRecord& sourceType : database.sourceTypes)
    {
        text += "T\t" + EscapeField(sourceType.id) + "\t" + EscapeField(sourceType.displayName) + "\n";
        for (const CSeoEventTypeRecord& eventType : sourceType.eventTypes)
            text += "E\t" + EscapeField(eventType.id) + "\t" + EscapeField(eventType.displayName) + "\n";
        for (const CSeoSourceRecord& source : sourceType.sources)
        {
            text += "S\t" + EscapeField(source.id) + "\t" + EscapeField(source.displayName) + "\n";
            for (const CSeoEventBindings& group : source.eventBindings)
                for (const CSeoBindingRecord& binding : group.bindings)
                {
                    // Every binding line repeats its group's event type, and Parse merges
                    // consecutive B lines with the same event type back into one group.
                    text += "B\t" + EscapeField(group.eventType) + "\t" + EscapeField(binding.id) + "\t" +
                            (binding.enabled ? "1" : "0") + "\t" + EscapeField(binding.displayName) + "\t" +
                            EscapeField(binding.sinkClass) + "\n";
                    for (const CSeoProperty& property : binding.sourceProperties)
                    {
                        // Numbers are written as Pi lines with plain decimal text and everything
                        // else as an escaped Ps string, so the variant's alternative survives a
                        // round trip.
                        if (const auto* number = std::get_if<LONG>(&property.value))
                            text +=
                                "Pi\t" + EscapeField(property.name) + "\t" + std::to_string(*number) + "\n";
                        else
                            text += "Ps\t" + EscapeField(property.name) + "\t" +
                                    EscapeField(std::get<std::u16string>(property.value)) + "\n";
                    }
                }
        }
    }
    return text;
}

bool CBindingDatabase::Parse(const std::string& text, CSeoDatabase& database)
{
    // The database is reset first; on a false return it keeps the records applied before the
    // failing line.
    database = {};
    std::istringstream lines(text);
    std::string line;
    // The first line must equal kMagic exactly, and empty lines after it are skipped.
    if (!std::getline(lines, line) || line != kMagic)
        return false;
    while (std::getline(lines, line))
        if (!line.empty() && !ParseLine(line, database))
            return false;
    return true;
}

HRESULT CBindingDatabase::Read(CSeoDatabase& database)
{
    std::string text;
    const int error = ReadWholeFile(FilePath(), text);
    // A missing file is not an error: it reads as an empty database, which is what Modify starts
    // from when no file exists yet.
    if (error == ENOENT)
    {
        database = {};
        return S_OK;
    }
    if (error != 0)
        return FromErrno(error);
    // Read errors map through FromErrno, while a file that exists but fails to parse gives
    // SEO_E_DAMAGED.
    return Parse(text, database) ? S_OK : SEO_E_DAMAGED;
}

HRESULT CBindingDatabase::Modify(const Change& change)
{
    const std::string path = FilePath();
    // The folder must exist before the lock file can be made in it; the lock is taken before Read
    // so another writer holding it cannot change the file between this read and the write below.
    const std::string folder = path.substr(0, path.rfind('/'));
    if (const int error = MakeFolders(folder); error != 0)
        return FromErrno(error);
    CFileLock lock;
    if (const int error = lock.Acquire(path + ".lock", true); error != 0)
        return FromErrno(error);
    CSeoDatabase database;
    HRESULT result = Read(database);
    if (FAILED(result))
        return result;
    bool changed = false;
    result = change(database, changed);
    // A failed change, or one that leaves changed false, returns without writing, so the file
    // stays as it was.
    if (FAILED(result) || !changed)
        return result;
    return FromErrno(WriteFileDurably(path, Serialize(database)));
}

bool CBindingDatabase::SameId(std::u16string_view first, std::u16string_view second)
{
    // Two IDs compare as GUIDs only when both parse as one, so different spellings of the same
    // GUID match; otherwise they compare as text ignoring ASCII case.
    GUID a{}, b{};
    if (GuidFromString(first, a) && GuidFromString(second, b))
        return a == b;
    return EqualsIgnoringCase(first, second);
}

std::u16string CBindingDatabase::IndexedGuid(std::u16string_view base, LONG index)
{
    GUID guid{};
    if (!GuidFromString(base, guid))
        return {};
    // Adds index to Data1 with unsigned 32-bit wraparound, so Data1 0x10 with index 3 gives 0x13
    // and a negative index subtracts; a base that is not a GUID has already returned an empty
    // string.
    guid.Data1 += static_cast<DWORD>(index);
    return GuidToWideString(guid);
}
