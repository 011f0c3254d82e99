#pragma once
// The text form of a hive file (UTF-8):
//
//   VYR-REGISTRY 1
//   [Software\Classes\CLSID\{1BD56A72-769C-4E1E-97F0-D58FCE29B87A}]
//   @="SMTPEventSink Class"
//   "AppID"=sz:"{0B53BDD0-6B10-4D33-950C-61E4F1B316D7}"
//   "Path"=expand:"%ProgramFiles%\\VYR"
//   "Count"=dword:0000000a
//   "Data"=hex:01,ff
//   "List"=multi:"a","b"
//   END
//
// Every key is a line "[path]" (a key without values too); "%" and control characters in a path
// are written as "%HH". "@" names the default value; "@=" and "=" without a type prefix mean
// sz. Quoted texts escape "\" and '"' with "\" and control characters as \n, \r, \t or \xHH;
// a lone surrogate in a string value (which UTF-8 cannot hold) is written as \uHHHH.
// Lines starting with ";" are comments. The line "END" closes the file, so that a file cut short
// is found damaged.

#include "platform/registry/RegistryNode.h"

#include <string>
#include <string_view>

class CRegistryHiveText
{
public:
    static std::string Write(const CRegistryNode& root);
    // Parses a hive file into root (which should be empty). False, with the line and reason in
    // error, when the text is damaged.
    static bool Read(std::string_view text, CRegistryNode& root, std::string& error);
};
