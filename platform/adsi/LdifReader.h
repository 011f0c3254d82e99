#pragma once
// Reads the entries of an LDIF file (RFC 2849): folded lines, comments, base64 values ("::").
// Change records are refused; the file describes a directory's content.

#include "platform/adsi/DirectoryEntry.h"

#include <string>
#include <string_view>
#include <vector>

// Throws CDirectoryError, naming the line, when the file cannot be read or is malformed.
std::vector<CDirectoryEntry> ReadLdifFile(const std::string& path);
std::vector<CDirectoryEntry> ParseLdif(std::string_view text, const std::string& sourceName);

// The parts of an LDIF text between empty lines, in order: each holds at most one record (the
// first may also hold the version line), which ParseLdif reads on its own as it reads it in the
// whole text.
std::vector<std::string_view> SplitLdifChunks(std::string_view text);
