#pragma once
// Wizard page "Regeln bei Weiterleiten/Antworten": where the disclaimer goes in replies and forwards.

#include "configui/JobPropertyPage.h"

class CPropPagePositioning : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPagePositioning(const CJob& job);
};
