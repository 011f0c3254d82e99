#pragma once
// The interface's string table: ids to German texts, translated when an English translation
// is loaded.

#include "platform/win32/WinTypes.h"

#include <QString>

constexpr UINT IDS_VALUE_REQUIRED = 9028;
constexpr UINT IDS_DOES_NOT_EXIST = 9030;
constexpr UINT IDS_TEMPLATE_NOT_FOUND = 9031;
constexpr UINT IDS_NO_TEXT_TEMPLATE = 9032;
constexpr UINT IDS_NO_HTML_TEMPLATE = 9033;
constexpr UINT IDS_TEXT_COLUMN = 9036;
constexpr UINT IDS_HTML_COLUMN = 9037;
constexpr UINT IDS_SEARCH_COLUMN = 9038;
constexpr UINT IDS_REPLACEMENT_COLUMN = 9039;
constexpr UINT IDS_EXTERNAL_ONLY_HINT = 9021;
constexpr UINT IDS_ABOUT_ENTRY = 9029;
constexpr UINT IDS_SMTP_SERVICE_MISSING = 9040;
constexpr UINT IDS_RULES_NOT_SAVED = 9200;
constexpr UINT IDS_RULE_FILE_INCOMPLETE = 9201;
constexpr UINT IDS_OVERWRITE_ANYWAY = 9202;
constexpr UINT IDS_DIRECTORY_UNREACHABLE = 9203;

// The text of the id; empty for an id the table does not hold.
QString LoadUiString(UINT id);

// The caption of every message box of the interface.
QString ApplicationName();
