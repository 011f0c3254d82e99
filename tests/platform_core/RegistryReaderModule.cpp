// A library with its own copy of the registry, as each of the product's libraries has: what it
// reads and writes, for the test program that loads it.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#define VYR_TEST_EXPORT extern "C" __attribute__((visibility("default")))

VYR_TEST_EXPORT const void* ParsedMachineHive()
{
    std::shared_ptr<const CRegistryNode> root;
    return CRegistryStore::Read(RegistryHive::LocalMachine, root) == ERROR_SUCCESS ? root.get() : nullptr;
}

VYR_TEST_EXPORT DWORD ReadCount()
{
    CRegistryKey key;
    DWORD count = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test") != ERROR_SUCCESS ||
        key.QueryDword("Count", count) != ERROR_SUCCESS)
        return 0xFFFFFFFF;
    return count;
}

VYR_TEST_EXPORT LONG WriteCount(DWORD count)
{
    CRegistryKey key;
    const LONG result = key.Create(HKEY_LOCAL_MACHINE, "Software\\VYRAgents\\Test", KEY_ALL_ACCESS);
    return result == ERROR_SUCCESS ? key.SetDword("Count", count) : result;
}
