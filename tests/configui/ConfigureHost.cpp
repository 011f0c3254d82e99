// A host program as an installer would be: loads the installer library and calls its export.
// Exit code: the export's result + 10 (so that -1 is 9), 2 when the library cannot be loaded.

#include <cstdio>
#include <dlfcn.h>

int main(int argc, char* argv[])
{
    if (argc != 2)
        return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto configure = reinterpret_cast<int (*)()>(dlsym(library, "VYRConfigureSink"));
    if (configure == nullptr)
        return 2;
    return configure() + 10;
}
