/*
 * Maps each interface string id to a German source text marked for translation, and looks texts up
 * through Qt's translator under the "StringTable" context, so a loaded English translation
 * replaces them. The table is built once, on first use, and every lookup shares it.
 */
#include "configui/StringTable.h"

#include <QCoreApplication>

#include <map>

namespace
{
// Built on the first call and kept for the program's life; QT_TRANSLATE_NOOP only marks each text
// for extraction and leaves the German literal as it is.
const std::map<UINT, const char*>& Table()
{
    static const std::map<UINT, const char*> table = {
        {IDS_EXTERNAL_ONLY_HINT,
         QT_TRANSLATE_NOOP("StringTable",
                           "Hinweis:\nDer Devoz verarbeitet ausschließlich nach EXTERN versandte "
                           "Nachrichten (via SMTP-Server)!")},
        {IDS_VALUE_REQUIRED, QT_TRANSLATE_NOOP("StringTable", "Bitte geben Sie einen Wert an!")},
        {IDS_DOES_NOT_EXIST, QT_TRANSLATE_NOOP("StringTable", "%1 existiert nicht!")},
        {IDS_TEMPLATE_NOT_FOUND, QT_TRANSLATE_NOOP("StringTable", "Vorlage nicht gefunden:\n%1")},
        {IDS_NO_TEXT_TEMPLATE,
         QT_TRANSLATE_NOOP("StringTable", "Es ist keine Nur-Text (PlainText) Vorlage definiert!")},
        {IDS_NO_HTML_TEMPLATE,
         QT_TRANSLATE_NOOP("StringTable", "Es ist keine HTML oder RTF Vorlage definiert!")},
        {IDS_TEXT_COLUMN, QT_TRANSLATE_NOOP("StringTable", "Nur-Text (PlainText)")},
        {IDS_HTML_COLUMN, QT_TRANSLATE_NOOP("StringTable", "HTML oder RTF")},
        {IDS_SEARCH_COLUMN, QT_TRANSLATE_NOOP("StringTable", "Ersetze")},
        {IDS_REPLACEMENT_COLUMN, QT_TRANSLATE_NOOP("StringTable", "durch")},
        {IDS_ABOUT_ENTRY, QT_TRANSLATE_NOOP("StringTable", "&Über...")},
        {IDS_SMTP_SERVICE_MISSING,
         QT_TRANSLATE_NOOP("StringTable", "VYRDisclaimer Devoz kann nur auf Computern mit betriebsbereitem "
                                          "SMTP-Service betrieben werden!")},
        {IDS_RULES_NOT_SAVED,
         QT_TRANSLATE_NOOP("StringTable", "Die Regeln konnten nicht gespeichert werden:\n%1\n%2")},
        {IDS_RULE_FILE_INCOMPLETE,
         QT_TRANSLATE_NOOP("StringTable", "Die Regeldatei konnte nicht vollständig gelesen werden:\n%1\n%2")},
        {IDS_OVERWRITE_ANYWAY, QT_TRANSLATE_NOOP("StringTable", "Trotzdem überschreiben?")},
        {IDS_DIRECTORY_UNREACHABLE,
         QT_TRANSLATE_NOOP("StringTable", "Das ActiveDirectory ist nicht erreichbar:\n%1")},
    };
    return table;
}
} // namespace

// An unknown id gives an empty QString, not a fallback text. A known id goes through translate
// with the same context its text was marked with, so a missing translation returns the German
// text.
QString LoadUiString(UINT id)
{
    const auto found = Table().find(id);
    return found == Table().end() ? QString() : QCoreApplication::translate("StringTable", found->second);
}

QString ApplicationName()
{
    // A literal outside the table, so the name reads the same in every language.
    return QStringLiteral("VYRDisclaimer Devoz");
}
