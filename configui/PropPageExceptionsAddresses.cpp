/*
 * Builds the address-exclusion wizard page, setting only its title.
 */
#include "configui/PropPageExceptionsAddresses.h"

CPropPageExceptionsAddresses::CPropPageExceptionsAddresses(const CJob&)
    : CJobPropertyPage(tr("Ausschluß: Absender / Empfänger-Domains"))
{
}
