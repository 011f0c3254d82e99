/*
 * Returns the sink library's folder with its trailing separator kept, so callers append a file
 * name directly.
 */
#include "smtpsink/SinkFolder.h"

#include "platform/win32/CodePage.h"
#include "platform/win32/ModuleFile.h"

std::string GetSinkLibraryFolder()
{
    constexpr std::size_t kMaxModulePath = 1023;
    std::string module = FileSystemPathToCodePage(GetModuleFileNameOf(VYR_THIS_MODULE));
    if (module.size() > kMaxModulePath)
        module.resize(kMaxModulePath);
    // A backslash is looked for before any slash: "C:/a\b.so" gives "C:/a\".
    std::size_t cut = module.rfind('\\');
    if (cut == std::string::npos)
        cut = module.rfind('/');
    return cut == std::string::npos ? std::string() : module.substr(0, cut + 1);
}
