#pragma once
// Wizard page "Ausschluß: Absender / Empfänger-Domains": excluded senders and recipient domains.

#include "configui/JobPropertyPage.h"

class CPropPageExceptionsAddresses : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExceptionsAddresses(const CJob& job);
};
