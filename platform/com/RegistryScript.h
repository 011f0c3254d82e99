#pragma once
// Registry scripts: the text with which an in-process server registers its classes.
//
//   HKCR
//   {
//       NoRemove AppID
//       {
//           '%APPID%' = s 'VYRDisclaimerSMTPSink'
//       }
//       NoRemove CLSID
//       {
//           ForceRemove {1BD56A72-769C-4E1E-97F0-D58FCE29B87A} = s 'SMTPEventSink Class'
//           {
//               InprocServer32 = s '%MODULE%'
//               {
//                   val ThreadingModel = s 'Free'
//               }
//               val AppID = s '%APPID%'
//           }
//       }
//   }
//
// Roots: HKCR, HKLM, HKCU (or their long names HKEY_...). A key is a bare word or a quoted name,
// optionally with a default value after "=", optionally with a block of subkeys and values
// ("val name = ..."). Values: s 'text' (REG_SZ), e 'text' (REG_EXPAND_SZ), d 'number' or d number
// (REG_DWORD, decimal or 0x hexadecimal), b 'hex digits' (REG_BINARY), m 'text' (REG_MULTI_SZ
// with one string). Quoted texts double a quote to hold one ('it''s'); "%NAME%" is replaced by
// the replacement of that name (letter case ignored) and "%%" by "%".
//
// Key flags:
// - NoRemove: created on registration, never removed on unregistration (only what the script
//   puts inside it is).
// - ForceRemove: removed with everything below it before it is written on registration, so it
//   is rewritten whole.
// - Delete: removed with everything below it on registration, and nothing more.
// On unregistration every other key of the script is removed with everything below it, and the
// named values of NoRemove keys are deleted.
//
// The script is parsed whole before anything changes, and its part of each hive file (HKCR and
// HKLM share the machine hive) is applied as one change under that hive's lock, so a hive holds
// either all of it or none.

#include "platform/com/ComBase.h"

#include <string>
#include <string_view>
#include <vector>

class CRegistryScriptReplacements
{
public:
    // Adds or replaces a replacement of text in the system code page; names are compared without
    // regard to letter case.
    void Add(std::string_view name, std::string_view value);
    // Adds or replaces a replacement that is a file-system path: its bytes are stored as they
    // are, whatever the system code page can hold (see FileSystemPathToWide).
    void AddPath(std::string_view name, std::string_view path);
    // The value, or nullptr when there is no replacement of that name.
    const std::string* Find(std::string_view name) const;
    bool IsPath(std::string_view name) const;

private:
    struct Item
    {
        std::string name;
        std::string value;
        bool isPath = false;
    };
    void Set(std::string_view name, std::string_view value, bool isPath);
    const Item* FindItem(std::string_view name) const;

    std::vector<Item> m_items;
};

// Runs the script for registration or unregistration. S_OK, or the failure:
// HRESULT_FROM_WIN32(ERROR_BAD_FORMAT) for a script that does not parse or names an unknown
// replacement (then nothing is changed), or the registry's error as HRESULT_FROM_WIN32.
// Unregistration of keys that are already gone succeeds.
HRESULT RegisterRegistryScript(std::string_view script, const CRegistryScriptReplacements& replacements);
HRESULT UnregisterRegistryScript(std::string_view script, const CRegistryScriptReplacements& replacements);
