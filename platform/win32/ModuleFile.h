#pragma once
// Module handles and module file names. A module is named by any address inside it: the file
// that holds that address is the module (the main program or a shared library).

#include <string>

using HMODULE = const void*;

namespace vyr_module_detail
{
// Internal linkage: every shared library and program that includes this header gets its own
// copy, so its address lies inside the module that uses it.
[[maybe_unused]] static void ThisModuleAnchor() {}
} // namespace vyr_module_detail

// The handle of the module that the code using it is compiled into.
#define VYR_THIS_MODULE (reinterpret_cast<HMODULE>(&vyr_module_detail::ThisModuleAnchor))

// The absolute file name of the module that holds the address; nullptr names the main program.
// Empty when the name cannot be found (the last error is then set).
std::string GetModuleFileNameOf(HMODULE module);
