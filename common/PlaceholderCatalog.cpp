/*
 * Maps the German display names of directory fields to their placeholders, including fifteen
 * numbered custom attributes. Every catalogue shares one table, built on the first construction,
 * and keeps only a pointer to it.
 */
#include "common/PlaceholderCatalog.h"

#include <cstdio>

namespace
{
CPlaceholderCatalog::Map BuildTable()
{
    // The keys are 8-bit text, so a display name is found only in the same encoding and with the
    // same case.
    CPlaceholderCatalog::Map table{
        {"Domain", "%%Domain%%"},
        {"Firma", "%%FIRMA%%"},
        {"Land", "%%LAND%%"},
        {"Abteilung", "%%ABTEILUNG%%"},
        {"Beschreibung", "%%BESCHREIBUNG%%"},
        {"Anzeigename", "%%ANZEIGENAME%%"},
        {"Vorgesetzter", "%%VORGESETZTER%%"},
        {"Organisation", "%%Organisation%%"},
        {"B\xFCro", "%%BUERO%%"}, // Windows-1252 u-umlaut
        {"Postfach", "%%POSTFACH%%"},
        {"PLZ", "%%PLZ%%"},
        {"Proxy-Adressen", "%%proxyAddresses%%"},
        {"Anrede/Position", "%%POSITION%%"},
        {"Exchange-Homeserver", "%%msExchHomeServerName%%"},
        {"Exchange-HomeMDB", "%%homeMDB%%"},
        {"Strasse", "%%STRASSE%%"},
        {"Anmerkung", "%%ANMERKUNG%%"},
    };
    for (int number = 1; number <= 15; ++number)
    {
        char displayName[48];
        char placeholder[32];
        std::snprintf(displayName, sizeof displayName, "Benutzerdefiniertes Attribut %02d", number);
        std::snprintf(placeholder, sizeof placeholder, "%%%%ATTRIBUT%02d%%%%", number);
        // Number 3 gives "Benutzerdefiniertes Attribut 03" and "%%ATTRIBUT03%%", since "%%%%" in
        // the format writes "%%".
        table.emplace(displayName, placeholder);
    }
    return table;
}
} // namespace

// The rule choice asks for a placeholder for every directory-field rule it tests: the table is
// built once for the process and every catalogue reads it.
CPlaceholderCatalog::CPlaceholderCatalog()
{
    // The table is initialised once, even when several threads construct a catalogue at the same
    // time.
    static const Map table = BuildTable();
    m_map = &table;
}

std::string CPlaceholderCatalog::GetPlaceholder(const std::string& displayName) const
{
    const auto found = m_map->find(displayName);
    // An unknown name gives an empty string, which no entry of the table has as its placeholder.
    return found == m_map->end() ? std::string() : found->second;
}
