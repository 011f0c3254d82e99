#include "platform/smtpsvc/host/FreedMemory.h"

#include <malloc.h>

void CFreedMemory::KeepForReuse()
{
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
}

void CFreedMemory::GiveBack()
{
    malloc_trim(0);
}

void CFreedMemory::GiveBackIfOwed()
{
    if (!m_owed)
        return;
    m_owed = false;
    GiveBack();
}
