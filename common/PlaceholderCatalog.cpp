#include "common/PlaceholderCatalog.h"

#include <cstdio>

CPlaceholderCatalog::CPlaceholderCatalog()
    : m_map{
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
      }
{
    for (int number = 1; number <= 15; ++number)
    {
        char displayName[48];
        char placeholder[32];
        std::snprintf(displayName, sizeof displayName, "Benutzerdefiniertes Attribut %02d", number);
        std::snprintf(placeholder, sizeof placeholder, "%%%%ATTRIBUT%02d%%%%", number);
        m_map.emplace(displayName, placeholder);
    }
}

std::string CPlaceholderCatalog::GetPlaceholder(const std::string& displayName) const
{
    const auto found = m_map.find(displayName);
    return found == m_map.end() ? std::string() : found->second;
}
