/*
 * Builds sender fixtures for parser tests. The first fixture writes an LDIF file holding a domain
 * root entry and one person entry, points its test directory at that file, and looks the sender up
 * by mail through CSenderDirectoryData. Tests then read the sender's attributes through Data().
 * LdifEntry base64-encodes the DN and every value. LookUp throws unless the lookup returns exactly
 * 1. The second fixture looks up a person in the shared test LDIF instead of writing its own.
 */
#include "tests/parsers/TestSender.h"

#include "platform/adsi/LdapText.h"

#include <fstream>
#include <stdexcept>

namespace
{
std::string Base64(const std::string& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        // Three bytes become four six-bit digits, and a missing byte becomes '='. For example,
        // "Ma" is 0x4D,0x61, so group is 0x4D6100. That yields digits 19, 22 and 4, which give
        // "TWE=".
        unsigned group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        encoded += digits[(group >> 18) & 63];
        encoded += digits[(group >> 12) & 63];
        encoded += i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=';
        encoded += i + 2 < bytes.size() ? digits[group & 63] : '=';
    }
    return encoded;
}

void LookUp(CSenderDirectoryData& data, const std::string& address)
{
    // The address is escaped so that filter characters in it cannot change the filter. Any result
    // other than 1 throws, and the directory's error text goes into the message.
    if (data.LookupSenderInDirectory("(&(objectCategory=person)(mail=" + EscapeFilterValue(address) + "))") !=
        1)
        throw std::runtime_error("sender lookup failed: " + data.GetErrorText());
}
} // namespace

std::string LdifEntry(const std::string& dn, const CLdifAttributes& attributes)
{
    std::string entry = "dn:: " + Base64(dn) +
                        "\nobjectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
                        "objectClass: user\n"
                        "objectCategory: CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local\n";
    for (const auto& [name, value] : attributes)
        entry += name + ":: " + Base64(value) + "\n";
    // The trailing blank line ends the entry, so another entry can follow directly.
    return entry + "\n";
}

CTestSender::CTestSender(const CLdifAttributes& attributes, const std::string& furtherEntries)
{
    const std::string path = m_root.Folder() + "/sender.ldif";
    CLdifAttributes all = attributes;
    // The mail value is appended after the caller's attributes, so the lookup below always finds
    // this entry.
    all.emplace_back("mail", "sender@firma.local");
    // furtherEntries is written verbatim after the person, so it must be complete LDIF entries.
    // LdifEntry output fits.
    std::ofstream(path) << "dn: DC=firma,DC=local\nobjectClass: top\nobjectClass: domainDNS\ndc: firma\n\n"
                        << LdifEntry("CN=Sender,DC=firma,DC=local", all) << furtherEntries;
    // The URL and schema must be set before LookUp, which reads through them.
    m_root.UseUrl("ldif://" + path);
    m_root.SetString("SchemaFile", DirectoryTestData("directory.schema"));
    LookUp(m_data, "sender@firma.local");
}

CMaxMuster::CMaxMuster()
{
    m_root.UseTestLdif();
    LookUp(m_data, "max.muster@firma.local");
}
