/*
 * Resets the record to a count of zero with no names.
 */
#include "common/MessageAttachments.h"

void CMessageAttachments::Clear()
{
    m_count = 0;
    m_names.clear();
}
