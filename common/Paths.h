#pragma once
// Cutting paths and canonical directory names apart. None of these functions opens or tests a
// file. A path is cut at its last backslash, or, when it has none, at its last slash.

#include "platform/win32/ModuleFile.h"

#include <string>

// The folder of the module's file with its trailing separator; empty when the module's file
// name cannot be found or has no separator.
std::string GetModuleFolder(HMODULE module);

// The text before the last separator; empty when there is none.
std::string GetDirectoryPart(const std::string& path);
std::string GetDirectoryPartByValue(std::string path);

// The text after the last separator; the whole text when there is none.
std::string GetLastPathElement(const std::string& path);
std::string GetLastPathElementByValue(std::string path);

// Removes one trailing "/" or "\".
void StripTrailingSlash(std::string& text);
void StripTrailingBackslash(std::string& text);

// Appends the separator unless the text is empty or already ends with "\" or "/".
void AddTrailingBackslash(std::string& text, char separator = '\\');

// The parent of a canonical name ("domain/unit/object", "\/" escaping a slash in a name): the
// text before the last unescaped "/"; empty when there is none or it is the first character.
std::string GetCanonicalParent(const std::string& canonicalName);
