#pragma once
// Wizard page "Anwenden...": which senders the rule applies to.

#include "configui/JobPropertyPage.h"

class CPropPageSenders : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageSenders(const CJob& job);
};
