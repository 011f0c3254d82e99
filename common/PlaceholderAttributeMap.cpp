/*
 * Builds the table that pairs each template placeholder with the directory attribute that fills
 * it, fifteen numbered extension attributes included, and keeps the attribute names a second time
 * as UTF-16. The map is ordered by placeholder, and both UTF-16 lists follow the map's order, so
 * the i-th name belongs to the i-th entry in iteration. AttributeNames points into strings the
 * table owns, while BuildAttributeList makes a separate copy that the caller frees with
 * FreeAttributeList and the count it was given.
 */
#include "common/PlaceholderAttributeMap.h"

#include <cstdio>

CPlaceholderAttributeMap::CPlaceholderAttributeMap()
    : m_map{
          {"%%VORNAME%%", "givenName"},
          {"%%NACHNAME%%", "sn"},
          {"%%INITIALEN%%", "initials"},
          {"%%ANZEIGENAME%%", "displayName"},
          {"%%BESCHREIBUNG%%", "description"},
          {"%%BUERO%%", "physicalDeliveryOfficeName"},
          {"%%RUFNUMMER%%", "telephoneNumber"},
          {"%%E-MAIL%%", "mail"},
          {"%%WEBSEITE%%", "wwwHomePage"},
          {"%%STRASSE%%", "streetAddress"},
          {"%%POSTFACH%%", "postOfficeBox"},
          {"%%STADT%%", "l"},
          {"%%BUNDESLAND%%", "st"},
          {"%%PLZ%%", "postalCode"},
          {"%%LAND%%", "co"},
          {"%%PRIVAT%%", "homePhone"},
          {"%%FUNKRUF%%", "pager"},
          {"%%MOBIL%%", "mobile"},
          {"%%FAX%%", "facsimileTelephoneNumber"},
          {"%%IP-TELEFON%%", "ipPhone"},
          {"%%ANMERKUNG%%", "info"},
          {"%%POSITION%%", "title"},
          {"%%ABTEILUNG%%", "department"},
          {"%%FIRMA%%", "company"},
          {"%%VORGESETZTER%%", "manager"},
          {"%%ALIAS%%", "mailNickname"},
          {"%%STELLVERTRETER%%", "publicDelegates"},
          {"%%distinguishedName%%", "distinguishedName"},
          {"%%ou%%", "ou"},
          {"%%proxyAddresses%%", "proxyAddresses"},
          {"%%homeMDB%%", "homeMDB"},
          {"%%msExchHomeServerName%%", "msExchHomeServerName"},
          {"%%Organisation%%", "o"},
      }
{
    for (int number = 1; number <= 15; ++number)
    {
        char placeholder[32];
        // Number 7 gives "%%ATTRIBUT07%%", since each "%%%%" writes "%%", and the attribute
        // "extensionAttribute7", which has no leading zero.
        std::snprintf(placeholder, sizeof placeholder, "%%%%ATTRIBUT%02d%%%%", number);
        m_map.emplace(placeholder, "extensionAttribute" + std::to_string(number));
    }
    // Attribute names are ASCII, so each byte is one UTF-16 code unit.
    for (const auto& entry : m_map)
        m_wideAttributes.emplace_back(entry.second.begin(), entry.second.end());
    // The pointers are taken only after m_wideAttributes is complete, because a growing vector may
    // move its strings, and their characters with them, which would leave earlier pointers
    // dangling.
    for (std::u16string& name : m_wideAttributes)
        m_attributeNames.push_back(name.data());
}

char16_t** CPlaceholderAttributeMap::BuildAttributeList(unsigned int& count) const
{
    // The caller must pass this same count to FreeAttributeList, since the array carries no end
    // marker of its own.
    count = static_cast<unsigned int>(m_map.size());
    auto** list = new char16_t*[count];
    unsigned int index = 0;
    for (const auto& entry : m_map)
    {
        // Attribute names are ASCII, so each byte is one UTF-16 code unit.
        const std::string& attribute = entry.second;
        char16_t* name = new char16_t[attribute.size() + 1];
        for (size_t i = 0; i < attribute.size(); ++i)
            name[i] = static_cast<unsigned char>(attribute[i]);
        name[attribute.size()] = u'\0';
        list[index++] = name;
    }
    return list;
}

void CPlaceholderAttributeMap::FreeAttributeList(char16_t** list, unsigned int count)
{
    // A null list frees nothing; otherwise each name and then the array are freed with delete[],
    // matching the new[] of BuildAttributeList.
    if (!list)
        return;
    for (unsigned int i = 0; i < count; ++i)
        delete[] list[i];
    delete[] list;
}

const CPlaceholderAttributeMap& GetPlaceholderAttributeMap()
{
    // A function-local static is built exactly once even when two threads arrive together, and
    // is destroyed at exit.
    static const CPlaceholderAttributeMap table;
    return table;
}
