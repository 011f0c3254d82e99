// Each of the COM server libraries exports its documented entry points and nothing else: no
// template instance of the C++ library, no symbol of the code linked into it.

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace
{
// The symbols that the file's dynamic symbol table defines, as nm reads them.
std::set<std::string> DefinedDynamicSymbols(const std::string& path)
{
    std::set<std::string> symbols;
    FILE* nm = popen(("nm -D --defined-only '" + path + "'").c_str(), "r");
    if (nm == nullptr)
        return symbols;
    char line[4096];
    while (std::fgets(line, sizeof line, nm) != nullptr)
    {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols.insert(name);
    }
    EXPECT_EQ(pclose(nm), 0) << path;
    return symbols;
}
} // namespace

TEST(ExportsTest, EachLibraryExportsOnlyItsEntryPoints)
{
    const std::set<std::string> server = {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                          "DllUnregisterServer"};
    std::set<std::string> sink = server;
    sink.insert("DllEnableEventSink");
    // The CDO library also makes the 7-bit forms of messages for the SMTP service.
    std::set<std::string> cdo = server;
    cdo.insert("VyrMakeSevenBitForm");
    const struct
    {
        const char* path;
        std::set<std::string> exports;
    } libraries[] = {
        {VYR_SINK_LIBRARY, sink},
        {VYR_SEO_LIBRARY, server},
        {VYR_CDO_LIBRARY, cdo},
        {VYR_ENGINE_LIBRARY, {"GetProcessor"}},
    };
    for (const auto& library : libraries)
        EXPECT_EQ(DefinedDynamicSymbols(library.path), library.exports) << library.path;
}
