#pragma once
// Wizard page "Weitere Optionen": the extended options of the rule.

#include "configui/JobPropertyPage.h"

class CPropPageExtendedOptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExtendedOptions(const CJob& job);
};
