#pragma once
// The interface shows and edits 8-bit texts of the system code page (rule names, paths,
// phrases); Qt holds UTF-16.

#include <QString>

#include <string>

QString FromCodePage(const std::string& text);
std::string ToCodePage(const QString& text);
