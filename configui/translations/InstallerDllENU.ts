<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="de_DE">
<context>
    <name>StringTable</name>
    <message>
        <source>Hinweis:
Der Devoz verarbeitet ausschließlich nach EXTERN versandte Nachrichten (via SMTP-Server)!</source>
        <translation>Note:
The agent only processes messages sent to EXTERNAL recipients (through the SMTP server)!</translation>
    </message>
    <message>
        <source>&amp;Über...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>VYRDisclaimer Devoz kann nur auf Computern mit betriebsbereitem SMTP-Service betrieben werden!</source>
        <translation>VYRDisclaimer Devoz can only run on computers with a working SMTP service!</translation>
    </message>
    <message>
        <source>Die Regeln konnten nicht gespeichert werden:
%1
%2</source>
        <translation>The rules could not be saved:
%1
%2</translation>
    </message>
    <message>
        <source>Die Regeldatei konnte nicht vollständig gelesen werden:
%1
%2</source>
        <translation>The rule file could not be read completely:
%1
%2</translation>
    </message>
    <message>
        <source>Trotzdem überschreiben?</source>
        <translation>Overwrite it anyway?</translation>
    </message>
    <message>
        <source>Das ActiveDirectory ist nicht erreichbar:
%1</source>
        <translation>The Active Directory cannot be reached:
%1</translation>
    </message>
    <message>
        <source>Datensatz %1 ist ungültig.</source>
        <translation>Record %1 is invalid.</translation>
    </message>
    <message>
        <source>Bitte geben Sie einen Wert an!</source>
        <translation>Please enter a value!</translation>
    </message>
    <message>
        <source>%1 existiert nicht!</source>
        <translation>%1 does not exist!</translation>
    </message>
    <message>
        <source>Vorlage nicht gefunden:
%1</source>
        <translation>Template not found:
%1</translation>
    </message>
    <message>
        <source>Es ist keine Nur-Text (PlainText) Vorlage definiert!</source>
        <translation>No plain-text template is defined!</translation>
    </message>
    <message>
        <source>Es ist keine HTML oder RTF Vorlage definiert!</source>
        <translation>No HTML or RTF template is defined!</translation>
    </message>
    <message>
        <source>Nur-Text (PlainText)</source>
        <translation>Plain text</translation>
    </message>
    <message>
        <source>HTML oder RTF</source>
        <translation>HTML or RTF</translation>
    </message>
    <message>
        <source>Ersetze</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>durch</source>
        <translation>with</translation>
    </message>
</context>
<context>
    <name>CDlgJobs</name>
    <message>
        <source>Disclaimer-Verwaltung </source>
        <translation>Disclaimer Management </translation>
    </message>
    <message>
        <source>Verwalten Sie hier unterschiedliche - regelbasierte - Disclaimer...</source>
        <translation>Manage different - rule-based - disclaimers here...</translation>
    </message>
    <message>
        <source>Definierte Disclaimer (in der angezeigten Reihenfolge angewendet): </source>
        <translation>Defined disclaimers (applied in the order shown): </translation>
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
        <source>Eigenschaften...</source>
        <translation>Properties...</translation>
    </message>
    <message>
        <source>nach oben</source>
        <translation>up</translation>
    </message>
    <message>
        <source>nach unten</source>
        <translation>down</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Release Notes</source>
        <translation>Release Notes</translation>
    </message>
</context>
<context>
    <name>CAboutDlg</name>
    <message>
        <source>About...</source>
        <translation>About...</translation>
    </message>
</context>
<context>
    <name>CPropPageDisclaimers</name>
    <message>
        <source>Disclaimer / Vorlage(n)</source>
        <translation>Disclaimer / Template(s)</translation>
    </message>
    <message>
        <source>Vorlage:</source>
        <translation>Template:</translation>
    </message>
    <message>
        <source>bei Nur-Text Nachrichten (PlainText) diese Vorlage(n) anwenden:</source>
        <translation>use these template(s) for plain-text messages:</translation>
    </message>
    <message>
        <source>bei HTML oder RTF Nachrichten diese Vorlage(n) anwenden:</source>
        <translation>use these template(s) for HTML or RTF messages:</translation>
    </message>
    <message>
        <source>&amp;Platzhalter...</source>
        <translation>&amp;Placeholders...</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend ob und welche Vorlage (Disclaimer) automatisch an jede nach extern ausgehende Nachricht eingefügt bzw. angehängt werden soll. Platzhalter in den Vorlagen werden beim SMTP-Versand ermittelt und automatisch ersetzt werden...</source>
        <translation>Define below whether and which template (disclaimer) is inserted into or appended to every message sent to external recipients. Placeholders in the templates are looked up and replaced automatically when the message is sent through SMTP...</translation>
    </message>
    <message>
        <source>Beschreibung:</source>
        <translation>Description:</translation>
    </message>
    <message>
        <source>(UNC-Pfade verwenden...)</source>
        <translation>(use UNC paths...)</translation>
    </message>
    <message>
        <source>(Vorlage wird stets ganz oben eingefügt) </source>
        <translation>(template is always inserted at the very top) </translation>
    </message>
    <message>
        <source>(Vorlage wird stets am Ende angehängt)</source>
        <translation>(template is always appended at the end)</translation>
    </message>
</context>
<context>
    <name>CPropPageAttachments</name>
    <message>
        <source>Dynamischer Dateiinhalt / Konstante Dateianlagen...</source>
        <translation>Dynamic File Content / Constant Attachments...</translation>
    </message>
    <message>
        <source>stets den kompletten Inhalt dieser Datei 1:1 dem Nachrichtentext anfügen:</source>
        <translation>always append the complete content of this file unchanged to the message text:</translation>
    </message>
    <message>
        <source>bei Nur-Text Nachrichten (PlainText):</source>
        <translation>for plain-text messages:</translation>
    </message>
    <message>
        <source>bei HTML oder RTF Nachrichten:</source>
        <translation>for HTML or RTF messages:</translation>
    </message>
    <message>
        <source>stets diese Datei(en) anhängen:</source>
        <translation>always attach these file(s):</translation>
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
        <source>Definieren Sie nachstehend welche dynamischen Dateiinhalte / Datei(en) automatisch an jede nach extern ausgehende Nachricht angefügt/angehängt werden soll(en)...</source>
        <translation>Define below which dynamic file contents / file(s) are appended/attached automatically to every message sent to external recipients...</translation>
    </message>
    <message>
        <source>(UNC-Pfade verwenden...)</source>
        <translation>(use UNC paths...)</translation>
    </message>
    <message>
        <source>Dynamischer Dateiinhalt:</source>
        <translation>Dynamic file content:</translation>
    </message>
    <message>
        <source>Konstante Dateianlagen: </source>
        <translation>Constant attachments: </translation>
    </message>
</context>
<context>
    <name>CPropPageSenders</name>
    <message>
        <source>Anwenden...</source>
        <translation>Apply to...</translation>
    </message>
</context>
<context>
    <name>CPropPageExceptionsAddresses</name>
    <message>
        <source>Ausschluß: Absender / Empfänger-Domains</source>
        <translation>Exclusion: Senders / Recipient Domains</translation>
    </message>
</context>
<context>
    <name>CPropPageExceptions</name>
    <message>
        <source>Ausschluß: Textphrasen</source>
        <translation>Exclusion: Text Phrases</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend welche Textphrasen innerhalb Nachrichten-Betreff
und/oder Nachrichten-Text generell KEINE Disclaimer-Verarbeitung bewirken sollen...
Zur Ermittlung wird die definierte Reihenfolge angewendet und endet nach dem 1. Treffer.</source>
        <translation>Define below which text phrases in the message subject
and/or message text prevent any disclaimer processing...
The phrases are tried in the defined order; the search ends at the first hit.</translation>
    </message>
    <message>
        <source>Nachrichten-BETREFF</source>
        <translation>message SUBJECT</translation>
    </message>
    <message>
        <source>Nachrichten-TEXT</source>
        <translation>message TEXT</translation>
    </message>
    <message>
        <source>KEINE Disclaimer-Verarbeitung wenn eine der nachstehenden Textphrasen im</source>
        <translation>NO disclaimer processing when one of the following text phrases occurs in the</translation>
    </message>
    <message>
        <source>(Case-sensitive!)</source>
        <translation>(Case-sensitive!)</translation>
    </message>
</context>
<context>
    <name>CPropPageValidDate</name>
    <message>
        <source>Gültigkeitsdauer</source>
        <translation>Validity</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend ob (und bis wann) diese Regel angewandt werden soll.
Dies ist z.B. bei zeitlich befristeten Marketingaktionen interessant...</source>
        <translation>Define below whether (and until when) this rule applies.
Useful, for example, for marketing campaigns of limited time...</translation>
    </message>
    <message>
        <source>Definierte Regeln anwenden bis (einschließlich):</source>
        <translation>Apply the defined rules until (inclusive):</translation>
    </message>
</context>
<context>
    <name>CPropPagePositioning</name>
    <message>
        <source>Regeln bei Weiterleiten/Antworten</source>
        <translation>Rules for Forwards/Replies</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend an welcher Position der Disclaimer bei clientseitigen Signaturen oder bei Antworten / Weiterleiten von Nachrichten eingefügt werden soll.</source>
        <translation>Define below where the disclaimer is inserted with client-side signatures or in replies / forwards.</translation>
    </message>
    <message>
        <source>unmittelbar VOR einer dieser (im Text gefundenen) Textphrasen:</source>
        <translation>immediately BEFORE one of these text phrases (found in the text):</translation>
    </message>
    <message>
        <source>stets anstelle des fixen Platzhalters @@DISCLAIMER@@</source>
        <translation>always in place of the fixed placeholder @@DISCLAIMER@@</translation>
    </message>
    <message>
        <source>Zurücksetzen</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>(Falls keine der obigen Optionen zutrifft wird der Disclaimer stets am Ende eingefügt)</source>
        <translation>(If none of the options above applies, the disclaimer is always inserted at the end)</translation>
    </message>
    <message>
        <source>Die exakte Position innerhalb des Nachrichten-Textes kann von Client zu Client differieren!</source>
        <translation>The exact position in the message text can differ from client to client!</translation>
    </message>
    <message>
        <source>Zur Ermittlung wird die definierte Reihenfolge angewendet und endet nach dem 1. Treffer.</source>
        <translation>The phrases are tried in the defined order; the search ends at the first hit.</translation>
    </message>
</context>
<context>
    <name>CPropPageOptions</name>
    <message>
        <source>Globale Ersetzungen</source>
        <translation>Global Replacements</translation>
    </message>
    <message>
        <source>Nur-Text (PlainText)</source>
        <translation>Plain text</translation>
    </message>
    <message>
        <source>HTML oder RTF</source>
        <translation>HTML or RTF</translation>
    </message>
    <message>
        <source>Definieren Sie nachstehend welche globalen Ersetzungen vorgenommen werden sollen...</source>
        <translation>Define below which global replacements are made...</translation>
    </message>
    <message>
        <source>Umlaute in eingemischten ActiveDirectory-Werten ersetzen:</source>
        <translation>Replace umlauts in inserted Active Directory values:</translation>
    </message>
    <message>
        <source>z.B.:  ä-&gt;ae</source>
        <translation>e.g.:  ä-&gt;ae</translation>
    </message>
    <message>
        <source>z.B.:  ä-&gt;&amp;auml;</source>
        <translation>e.g.:  ä-&gt;&amp;auml;</translation>
    </message>
    <message>
        <source>Globale Ersetzung im Nachrichtentext (inkl. Disclaimer):</source>
        <translation>Global replacement in the message text (disclaimer included):</translation>
    </message>
    <message>
        <source>Hinzufügen...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Entfernen </source>
        <translation>Remove </translation>
    </message>
    <message>
        <source>HTML oder RTF:</source>
        <translation>HTML or RTF:</translation>
    </message>
    <message>
        <source>Nur-Text (PlainText): </source>
        <translation>Plain text: </translation>
    </message>
    <message>
        <source>Hinweis: Umlaute im Nur-Text-Format werden vorrangig von Outlook© gesteuert!
Deaktivieren Sie daher in Outlook© die Checkbox 'Codierung ausgehender Nachrichten automatisch wählen' in Extras-&gt;Optionen-&gt;E-Mail-Format-&gt;Internationale Optionen...</source>
        <translation>Note: umlauts in plain-text messages are controlled by Outlook© first!
In Outlook©, clear the check box 'Auto-select encoding for outgoing messages' under Tools-&gt;Options-&gt;Mail Format-&gt;International Options...</translation>
    </message>
</context>
<context>
    <name>CPropPageExtendedOptions</name>
    <message>
        <source>Weitere Optionen</source>
        <translation>More Options</translation>
    </message>
</context>
<context>
    <name>CDlgAddExceptionKeyword</name>
    <message>
        <source>Ausschluß: Textphrase</source>
        <translation>Exclusion: Text Phrase</translation>
    </message>
    <message>
        <source>Textphrase:</source>
        <translation>Text phrase:</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CDlgAddExcludedDomains</name>
    <message>
        <source>z.B.: @firma.example;@partner.example</source>
        <translation>e.g.: @company.example;@partner.example</translation>
    </message>
    <message>
        <source>Empfänger-Domain</source>
        <translation>Recipient Domain</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Definieren Sie die auszuschließenden Empfänger-Domains.
(Trennen Sie mehrere Domains durch Semikolon)</source>
        <translation>Define the recipient domains to exclude.
(Separate several domains by semicolons)</translation>
    </message>
</context>
<context>
    <name>CDlgAddPlaceholder</name>
    <message>
        <source>Ersetzungsregel</source>
        <translation>Replacement Rule</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ersetze:</source>
        <translation>Replace:</translation>
    </message>
    <message>
        <source>durch:</source>
        <translation>with:</translation>
    </message>
</context>
<context>
    <name>CDlgAddTextMarker</name>
    <message>
        <source>Textphrase</source>
        <translation>Text Phrase</translation>
    </message>
    <message>
        <source>Im Nachrichten-Text zu suchende Textphrase:</source>
        <translation>Text phrase to search for in the message text:</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Hinzufügen...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Entfernen </source>
        <translation>Remove </translation>
    </message>
</context>
<context>
    <name>PageTools</name>
    <message>
        <source>Der Dateiname
%1
enthält Zeichen, die die Regeldatei nicht speichern kann (Codepage %2 des Systems).
Bitte benennen Sie die Datei um oder wählen Sie eine andere.</source>
        <translation>The file name
%1
holds characters that the rule file cannot store (the system&apos;s code page %2).
Please rename the file or choose another one.</translation>
    </message>
    <message>
        <source>einen Texteditor sowie einen Webbrowser</source>
        <translation>a text editor as well as a web browser</translation>
    </message>
    <message>
        <source>einen Webbrowser</source>
        <translation>a web browser</translation>
    </message>
    <message>
        <source>einen Texteditor</source>
        <translation>a text editor</translation>
    </message>
    <message>
        <source>Es ist kein Programm eingerichtet, das Folgendes anzeigt:
%1

Bitte installieren Sie das Paket xdg-utils und %2.</source>
        <translation>No program is set up to show this:
%1

Please install the package xdg-utils and %2.</translation>
    </message>
</context>
<context>
    <name>DirectoryFields</name>
    <message>
        <source>Domain</source>
        <translation>Domain</translation>
    </message>
    <message>
        <source>Firma</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>Land</source>
        <translation>Country</translation>
    </message>
    <message>
        <source>Abteilung</source>
        <translation>Department</translation>
    </message>
    <message>
        <source>Beschreibung</source>
        <translation>Description</translation>
    </message>
    <message>
        <source>Anzeigename</source>
        <translation>Display name</translation>
    </message>
    <message>
        <source>Vorgesetzter</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>Organisation</source>
        <translation>Organisation</translation>
    </message>
    <message>
        <source>Büro</source>
        <translation>Office</translation>
    </message>
    <message>
        <source>Postfach</source>
        <translation>Post-office box</translation>
    </message>
    <message>
        <source>PLZ</source>
        <translation>Postal code</translation>
    </message>
    <message>
        <source>Proxy-Adressen</source>
        <translation>Proxy addresses</translation>
    </message>
    <message>
        <source>Anrede/Position</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Benutzerdefiniertes Attribut %1</source>
        <translation>Custom attribute %1</translation>
    </message>
    <message>
        <source>Exchange-Homeserver</source>
        <translation>Exchange home server</translation>
    </message>
    <message>
        <source>Exchange-HomeMDB</source>
        <translation>Exchange home MDB</translation>
    </message>
    <message>
        <source>Strasse</source>
        <translation>Street</translation>
    </message>
    <message>
        <source>Anmerkung</source>
        <translation>Notes</translation>
    </message>
</context>
</TS>
