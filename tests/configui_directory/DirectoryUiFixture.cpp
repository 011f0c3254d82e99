/*
 * Builds a small directory forest as LDIF text, writes it into the fixture's folder and points the
 * machine-wide directory settings at it. Alternatively it points them at any URL with an anonymous
 * bind. The user DN is stored under the current user, and picker dialogs are scripted through the
 * fake UI platform. Each Use* call empties the settings key before writing, so only the values of
 * the last call count. ScriptPicker only hands a lambda to DriveDialog; the lambda captures its
 * arguments by value, so it can run after ScriptPicker has returned.
 */
#include "DirectoryUiFixture.h"

#include "platform/adsi/DirectorySettings.h"
#include "platform/registry/Registry.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace
{
// Every user entry carries this same category line, built from the forest's domain components.
const char kPerson[] = "objectCategory: CN=Person,CN=Schema,CN=Configuration,DC=firma,DC=local\n";

// Builds one LDIF entry: dn, four objectClass lines, the category, cn, then the extra lines, each
// of which must end in a newline. The final newline leaves the blank line that separates entries.
// With an empty extra, the entry ends right after its cn line.
std::string User(const std::string& dn, const std::string& cn, const std::string& extra)
{
    return "dn: " + dn +
           "\nobjectClass: top\nobjectClass: person\nobjectClass: organizationalPerson\n"
           "objectClass: user\n" +
           kPerson + "cn: " + cn + "\n" + extra + "\n";
}

// A root domain with a unit holding a nested unit, a container that ordinary views hide, and
// users: with and without principal name, without mail, outside the code page, with parentheses
// in their name, and one named like the unit beside it.
std::string ForestLdif()
{
    // Parents come before their children (domain, unit, nested unit). The System container is
    // marked for advanced views only, so ordinary views hide it.
    std::string ldif =
        "dn: DC=firma,DC=local\nobjectClass: top\nobjectClass: domainDNS\ndc: firma\n\n"
        "dn: OU=Vertrieb,DC=firma,DC=local\nobjectClass: top\nobjectClass: organizationalUnit\n"
        "ou: Vertrieb\n\n"
        "dn: OU=Nord,OU=Vertrieb,DC=firma,DC=local\nobjectClass: top\n"
        "objectClass: organizationalUnit\nou: Nord\n\n"
        "dn: CN=System,DC=firma,DC=local\nobjectClass: top\nobjectClass: container\ncn: System\n"
        "showInAdvancedViewOnly: TRUE\n\n";
    // The only user with mail, principal name and account name all set.
    ldif += User("CN=Anna Alt,OU=Vertrieb,DC=firma,DC=local", "Anna Alt",
                 "mail: anna@firma.local\nuserPrincipalName: anna@firma.local\nsAMAccountName: aalt\n");
    // Has mail but no principal name.
    ldif += User("CN=Bernd Berg,OU=Vertrieb,DC=firma,DC=local", "Bernd Berg", "mail: bernd@firma.local\n");
    ldif += User("CN=Carla Clever,OU=Nord,OU=Vertrieb,DC=firma,DC=local", "Carla Clever",
                 "mail: carla@firma.local\nuserPrincipalName: carla@firma.local\n");
    // Sits directly under the domain and shares the unit's name, so its row text in the senders
    // list equals the unit's.
    ldif += User("CN=Vertrieb,DC=firma,DC=local", "Vertrieb", "mail: vertrieb@firma.local\n");
    // An empty extra gives a user with no mail attribute at all.
    ldif += User("CN=Ohne Mail,OU=Vertrieb,DC=firma,DC=local", "Ohne Mail", "");
    // The cn is given as UTF-8 bytes for a name outside the code page.
    ldif += User("CN=\xC5\x81ukasz Nowak,OU=Vertrieb,DC=firma,DC=local", "\xC5\x81ukasz Nowak",
                 "mail: lukasz@firma.local\n");
    // Its account name is the login of the running process, so a lookup of the logged-on user
    // lands on this entry and fills its given name and surname.
    ldif +=
        User("CN=Admin (IT),OU=Vertrieb,DC=firma,DC=local", "Admin (IT)",
             "mail: admin@firma.local\ngivenName: Adam\nsn: Admin\nsAMAccountName: " + ProcessLogin() + "\n");
    return ldif;
}

} // namespace

std::string ProcessLogin()
{
    // getpwuid returns null when the effective uid has no passwd entry; "root" is then used in its
    // place.
    const passwd* entry = getpwuid(geteuid());
    return entry ? entry->pw_name : "root";
}

CDirectoryUiFixture::CDirectoryUiFixture() = default;

void CDirectoryUiFixture::UseForest()
{
    // The file is written before the settings point at it.
    folder.WriteFile("forest.ldif", ForestLdif());
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    // DeleteTree with an empty subkey name clears the key itself, so BindMethod or TimeoutSeconds
    // from an earlier UseUrl do not survive.
    key.DeleteTree("");
    key.SetString("Url", "ldif://" + (folder.Path() / "forest.ldif").string());
    // The schema comes from the test data folder named by the VYR_TEST_DATA environment variable.
    key.SetString("SchemaFile", std::string(std::getenv("VYR_TEST_DATA")) + "/directory/directory.schema");
}

// Sets no SchemaFile. The timeout defaults to 30 seconds in the header.
void CDirectoryUiFixture::UseUrl(const std::string& url, unsigned int timeoutSeconds)
{
    CRegistryKey key;
    key.Create(HKEY_LOCAL_MACHINE, DirectorySettingsKey);
    key.DeleteTree("");
    key.SetString("Url", url);
    key.SetString("BindMethod", "anonymous");
    key.SetDword("TimeoutSeconds", timeoutSeconds);
}

void CDirectoryUiFixture::SetUserDn(const std::string& dn)
{
    CRegistryKey key;
    // Unlike the directory settings, this key is not cleared first; only UserDN is overwritten.
    key.Create(HKEY_CURRENT_USER, "Software\\VYRPlatform\\Directory");
    key.SetString("UserDN", dn);
}

void ScriptPicker(CFakeUiPlatform& ui, const QString& search, const QStringList& names, QString* status)
{
    ui.DriveDialog(
        [=](QDialog& dialog)
        {
            // The search text goes into the name field before the search button fills the users
            // tree.
            dialog.findChild<QLineEdit*>(QStringLiteral("name"))->setText(search);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("search")), Qt::LeftButton);
            auto* users = dialog.findChild<QTreeWidget*>(QStringLiteral("users"));
            // Rows are matched by exact text of column 0. Names with no row are ignored, and rows
            // already selected stay selected.
            for (int row = 0; row < users->topLevelItemCount(); ++row)
                if (names.contains(users->topLevelItem(row)->text(0)))
                    users->topLevelItem(row)->setSelected(true);
            // The status line is read after the search but before the dialog closes.
            if (status)
                *status = dialog.findChild<QLabel*>(QStringLiteral("status"))->text();
            // An empty name list cancels even after a search, so nothing is added.
            const char* button = names.isEmpty() ? "cancel" : "ok";
            QTest::mouseClick(dialog.findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
        });
}
