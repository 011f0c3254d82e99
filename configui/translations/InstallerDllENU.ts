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
</context>
<context>
    <name>CPropPageAttachments</name>
    <message>
        <source>Dynamischer Dateiinhalt / Konstante Dateianlagen...</source>
        <translation>Dynamic File Content / Constant Attachments...</translation>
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
</context>
<context>
    <name>CPropPageValidDate</name>
    <message>
        <source>Gültigkeitsdauer</source>
        <translation>Validity</translation>
    </message>
</context>
<context>
    <name>CPropPagePositioning</name>
    <message>
        <source>Regeln bei Weiterleiten/Antworten</source>
        <translation>Rules for Forwards/Replies</translation>
    </message>
</context>
<context>
    <name>CPropPageOptions</name>
    <message>
        <source>Globale Ersetzungen</source>
        <translation>Global Replacements</translation>
    </message>
</context>
<context>
    <name>CPropPageExtendedOptions</name>
    <message>
        <source>Weitere Optionen</source>
        <translation>More Options</translation>
    </message>
</context>
</TS>
