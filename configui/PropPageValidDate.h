#pragma once
// Wizard page "Gültigkeitsdauer": the last day the rule applies.

#include "configui/JobPropertyPage.h"

class CPropPageValidDate : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageValidDate(const CJob& job);
};
