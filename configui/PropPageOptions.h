#pragma once
// Wizard page "Globale Ersetzungen": the global replacement tables.

#include "configui/JobPropertyPage.h"

class CPropPageOptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageOptions(const CJob& job);
};
