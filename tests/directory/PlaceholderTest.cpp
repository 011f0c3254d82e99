/*
 * Tests fix the shared placeholder-to-attribute table and the display-name catalog.
 * GetPlaceholderAttributeMap hands out one table that iterates in byte order of its placeholders.
 * BuildAttributeList (a caller-owned copy for FreeAttributeList) and AttributeNames (kept by the
 * table) list the attributes in that order. The catalog maps display names to placeholders by
 * exact match.
 */
#include "common/PlaceholderAttributeMap.h"
#include "common/PlaceholderCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Keeps the low eight bits of each unit and stops at the first zero unit, so entries must be
// zero-terminated.
std::string Narrow(const char16_t* wide)
{
    std::string text;
    for (; *wide; ++wide)
        text += static_cast<char>(*wide);
    return text;
}

TEST(PlaceholderAttributeMap, AttributeListFollowsByteOrderOfPlaceholders)
{
    const CPlaceholderAttributeMap& table = GetPlaceholderAttributeMap();
    unsigned int count = 0;
    // count is set by the call to the list's length.
    char16_t** list = table.BuildAttributeList(count);
    std::vector<std::string> names;
    for (unsigned int i = 0; i < count; ++i)
        names.push_back(Narrow(list[i]));
    CPlaceholderAttributeMap::FreeAttributeList(list, count);
    // The list every lookup uses is the same, made once.
    char16_t* const* kept = table.AttributeNames();
    for (unsigned int i = 0; i < count; ++i)
        EXPECT_EQ(Narrow(kept[i]), names[i]);

    // 48 placeholders have an attribute; computed ones are not in the table.
    ASSERT_EQ(count, 48u);
    EXPECT_EQ(names.front(), "department");
    // In byte order lower-case letters follow all capitals, so the mixed-case placeholders and
    // their attributes close the list.
    const std::vector<std::string> lastFive(names.end() - 5, names.end());
    EXPECT_EQ(lastFive, (std::vector<std::string>{"distinguishedName", "homeMDB", "msExchHomeServerName",
                                                  "ou", "proxyAddresses"}));
    // Walking the table gives the same order, and "%%Organisation%%" sits between NACHNAME and PLZ.
    std::vector<std::string> placeholders;
    size_t index = 0;
    for (const auto& [placeholder, attribute] : table)
    {
        EXPECT_EQ(attribute, names[index++]) << placeholder;
        placeholders.push_back(placeholder);
    }
    // Only the capital O decides its place, after N and before P.
    const auto organisation = std::find(placeholders.begin(), placeholders.end(), "%%Organisation%%");
    ASSERT_NE(organisation, placeholders.end());
    EXPECT_EQ(*(organisation - 1), "%%NACHNAME%%");
    EXPECT_EQ(*(organisation + 1), "%%PLZ%%");
}

TEST(PlaceholderAttributeMap, CustomAttributesAndUnfilledPlaceholders)
{
    const CPlaceholderAttributeMap& table = GetPlaceholderAttributeMap();
    EXPECT_EQ(table.find("%%ATTRIBUT01%%")->second, "extensionAttribute1");
    EXPECT_EQ(table.find("%%ATTRIBUT15%%")->second, "extensionAttribute15");
    // Computed placeholders, and a custom-attribute number without its leading zero, have no
    // entry.
    for (const char* computed : {"%%MITARBEITER%%", "%%canonicalName%%", "%%Domain%%", "%%ATTRIBUT1%%"})
        EXPECT_EQ(table.find(computed), table.end()) << computed;
}

TEST(PlaceholderAttributeMap, FirstUseFromSeveralThreadsSeesOneTable)
{
    // Each thread records the address it got; all must be equal and see all 48 entries.
    std::vector<const CPlaceholderAttributeMap*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i]() { seen[i] = &GetPlaceholderAttributeMap(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const CPlaceholderAttributeMap* table : seen)
    {
        EXPECT_EQ(table, seen.front());
        EXPECT_EQ(table->size(), 48u);
    }
}

TEST(PlaceholderCatalog, LooksUpDisplayNamesExactly)
{
    const CPlaceholderCatalog catalog;
    // A different case, a number without its leading zero or an unknown name gives empty text.
    const std::pair<const char*, const char*> cases[] = {
        {"Firma", "%%FIRMA%%"},
        {"firma", ""},
        {"Telefon", ""},
        {"B\xFC"
         "ro",
         "%%BUERO%%"},
        {"Benutzerdefiniertes Attribut 07", "%%ATTRIBUT07%%"},
        {"Benutzerdefiniertes Attribut 7", ""},
        {"Exchange-HomeMDB", "%%homeMDB%%"},
        {"Proxy-Adressen", "%%proxyAddresses%%"},
        {"Domain", "%%Domain%%"},
    };
    for (const auto& [displayName, placeholder] : cases)
        EXPECT_EQ(catalog.GetPlaceholder(displayName), placeholder) << displayName;
}

TEST(PlaceholderCatalog, WalksInByteOrder)
{
    // Zero-padded numbers keep the custom attributes in numeric order, and the byte above ASCII in
    // the second B name puts it after 'Beschreibung'.
    std::vector<std::string> expected = {"Abteilung", "Anmerkung", "Anrede/Position", "Anzeigename"};
    for (int number = 1; number <= 15; ++number)
        expected.push_back(std::string("Benutzerdefiniertes Attribut ") + (number < 10 ? "0" : "") +
                           std::to_string(number));
    for (const char* name :
         {"Beschreibung", "B\xFCro", "Domain", "Exchange-HomeMDB", "Exchange-Homeserver", "Firma", "Land",
          "Organisation", "PLZ", "Postfach", "Proxy-Adressen", "Strasse", "Vorgesetzter"})
        expected.push_back(name);
    std::vector<std::string> walked;
    // The temporary catalog lives until the loop ends.
    for (const auto& entry : CPlaceholderCatalog())
        walked.push_back(entry.first);
    EXPECT_EQ(walked, expected);
}
} // namespace
