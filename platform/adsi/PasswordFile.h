#pragma once
// Reads the password of a simple directory bind from a file that only its owner can read.

#include <string>

// The file's first line. Throws CDirectoryError when the file is missing, is not a regular file,
// does not belong to the running user, can be read by group or others, or holds an empty first
// line. The password never appears in an error text.
std::string ReadPasswordFile(const std::string& path);
