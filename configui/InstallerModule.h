#pragma once
// The module handle of the configuration interface's own library: its folder holds the rule
// file, the templates and the version record shown in the dialogs.

#include "platform/win32/ModuleFile.h"

// This library's module, unless a test named another one.
HMODULE InstallerModuleHandle();
// Makes the interface act for another module (a copy in a test's folder); nullptr restores
// this library's own module.
void SetInstallerModuleHandle(HMODULE module);
