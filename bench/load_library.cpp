// Loads one shared library as the engine loads its CDO library, and ends: the floor of every
// process that handles a message, since the MIME library and what it depends on are loaded
// whatever the message holds.
//
//   load_library PATH

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: load_library PATH\n");
        return 64;
    }
    if (dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) == nullptr)
    {
        std::fprintf(stderr, "load_library: %s\n", dlerror());
        return 1;
    }
    return 0;
}
