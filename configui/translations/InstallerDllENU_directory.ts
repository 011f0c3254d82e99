<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="de_DE">
<context>
    <name>StringTable</name>
    <message>
        <source>Benutzerdaten konnten für den aktuell angemeldeten Account nicht aus dem ActiveDirectory ermittelt werden!</source>
        <translation>The user data of the account logged on could not be read from the ActiveDirectory!</translation>
    </message>
    <message>
        <source>Fataler Fehler!</source>
        <translation>Fatal error!</translation>
    </message>
    <message>
        <source>Bitte Organisationseinheit (OU) wählen...</source>
        <translation>Please choose an organisational unit (OU)...</translation>
    </message>
    <message>
        <source>Bitte wählen Sie zumindest eine Organisationseinheit oder einen Absender!</source>
        <translation>Please choose at least one organisational unit or sender!</translation>
    </message>
    <message>
        <source>Bitte definieren Sie einen Vergleichswert für die Absender-Domain!</source>
        <translation>Please define a value to compare the sender domain with!</translation>
    </message>
</context>
<context>
    <name>CDlgUserPicker</name>
    <message>
        <source>Suchen</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>Benutzer auswählen</source>
        <translation>Select users</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Ordner</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>E-Mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Name:</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Es werden nur die ersten %1 Benutzer angezeigt; bitte den Namen genauer angeben.</source>
        <translation>Only the first %1 users are shown; please give more of the name.</translation>
    </message>
    <message>
        <source>%1 Benutzer gefunden.</source>
        <translation>%1 users found.</translation>
    </message>
</context>
<context>
    <name>CDlgContainerBrowser</name>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CPropPageSenders</name>
    <message>
        <source>Definieren Sie nachstehend bei welchen Absendern die definierten Regeln angewandt.
werden sollen. Dies können sowohl komplette Organisationseinheiten (OU) als auch
einzelne Absender oder Absender mit bestimmten Kriterien (via LDAP) sein.</source>
        <translation>Define below to which senders the rules are applied.
These may be whole organisational units (OU) as well as
single senders or senders with certain criteria (via LDAP).</translation>
    </message>
    <message>
        <source>ALLE</source>
        <translation>ALL</translation>
    </message>
    <message>
        <source>Domainteil der SMTP-Absenderadresse:</source>
        <translation>Domain part of the SMTP sender address:</translation>
    </message>
    <message>
        <source>LDAP-Feld:</source>
        <translation>LDAP field:</translation>
    </message>
    <message>
        <source>einzelne Organisationseinheiten (OUs) oder Absender:</source>
        <translation>single organisational units (OUs) or senders:</translation>
    </message>
    <message>
        <source>(Wildcard * am Anfang/Ende zulässig)</source>
        <translation>(wildcard * allowed at start/end)</translation>
    </message>
    <message>
        <source>Organisationseinheit...</source>
        <translation>Organisational unit...</translation>
    </message>
    <message>
        <source>Absender...</source>
        <translation>Sender...</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Anwenden auf:</source>
        <translation>Apply to:</translation>
    </message>
    <message>
        <source>(Absender werden automatisch aus dem AD-Global-Catalog ermittelt)</source>
        <translation>(senders are read from the AD Global Catalog automatically)</translation>
    </message>
</context>
<context>
    <name>CPropPageExceptionsAddresses</name>
    <message>
        <source>Definieren Sie nachstehend welche Absender bzw. Empfänger-Domains generell von der Disclaimer-Verarbeitung ausgenommen sein sollen...</source>
        <translation>Define below which senders or recipient domains are never to get a disclaimer...</translation>
    </message>
    <message>
        <source>Diese Absender ausschließen:</source>
        <translation>Exclude these senders:</translation>
    </message>
    <message>
        <source>Hinzufügen...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Entfernen</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Diese Empfänger-Domains ausschließen:</source>
        <translation>Exclude these recipient domains:</translation>
    </message>
</context>
<context>
    <name>CPropPageExtendedOptions</name>
    <message>
        <source>Nur-Text
(Plaintext)</source>
        <translation>Text only
(plain text)</translation>
    </message>
    <message>
        <source>HTML/RTF</source>
        <translation>HTML/RTF</translation>
    </message>
    <message>
        <source>Automatischer Zeilenvorschub VOR Einfügen des Disclaimers:</source>
        <translation>Automatic line break BEFORE the disclaimer is inserted:</translation>
    </message>
    <message>
        <source>'Leere' Zeilen (aufgrund leerer AD-Werte) versuchen zu unterdrücken:</source>
        <translation>Try to suppress lines left 'empty' by empty AD values:</translation>
    </message>
    <message>
        <source>Bilder mit/an Nachricht versenden/anhängen (-&gt; Inline-Images):</source>
        <translation>Send pictures with the message (-&gt; inline images):</translation>
    </message>
    <message>
        <source>Zeilenvorschub in AD-Werten ersetzen (CRLF -&gt; &lt;BR&gt;): </source>
        <translation>Replace line breaks in AD values (CRLF -&gt; &lt;BR&gt;): </translation>
    </message>
    <message>
        <source>(Platzhalter:  %%ANMERKUNG%%, %%STRASSE%%)</source>
        <translation>(placeholders:  %%ANMERKUNG%%, %%STRASSE%%)</translation>
    </message>
    <message>
        <source>&amp;Vorschau...</source>
        <translation>&amp;Preview...</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend weitere Optionen...</source>
        <translation>Define further options below...</translation>
    </message>
</context>
</TS>
