/*
 * Generates an LDIF directory: the domain root, one sales OU, then count users. LdifUserDn and
 * LdifUserMail derive each user's DN and address from its index alone, so callers can name any
 * user without reading the file.
 */
#include "bench/LdifUsers.h"

#include <fstream>

std::string LdifUserDn(int index)
{
    return "CN=Benutzer " + std::to_string(index) + ",OU=Vertrieb,DC=firma,DC=local";
}

std::string LdifUserMail(int index)
{
    return "benutzer." + std::to_string(index) + "@firma.local";
}

void WriteLdifUsers(const std::string& path, int count)
{
    // Opening the stream replaces any existing file at path.
    std::ofstream ldif(path);
    ldif << "dn: DC=firma,DC=local\nobjectClass: top\nobjectClass: domainDNS\ndc: firma\n\n"
            "dn: OU=Vertrieb,DC=firma,DC=local\nobjectClass: top\nobjectClass: organizationalUnit\n"
            "ou: Vertrieb\n\n";
    for (int index = 0; index < count; ++index)
    {
        const std::string number = std::to_string(index);
        ldif << "dn: " << LdifUserDn(index) << "\nobjectClass: top\nobjectClass: person\n"
             << "objectClass: organizationalPerson\nobjectClass: user\n"
             << "objectCategory: CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local\n"
             << "cn: Benutzer " << number << "\ngivenName: Vorname" << number << "\nsn: Nachname" << number
             << "\ndisplayName: Benutzer " << number << "\ntitle: Sachbearbeiter\ndepartment: Vertrieb\n"
             << "company: Firma GmbH\ntelephoneNumber: +49 89 1234-" << number
             << "\nmail: " << LdifUserMail(index) << "\nproxyAddresses: SMTP:" << LdifUserMail(index)
             << "\nproxyAddresses: smtp:b" << number
             << "@firma.local\nmanager: " << LdifUserDn((index + 1) % count)
             << "\npublicDelegates: " << LdifUserDn((index + 2) % count)
             << "\npublicDelegates: " << LdifUserDn((index + 3) % count) << "\n\n";
    }
}
