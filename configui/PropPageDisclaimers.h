#pragma once
// Wizard page "Disclaimer / Vorlage(n)": the templates inserted into plain-text and HTML bodies.

#include "configui/JobPropertyPage.h"

class CPropPageDisclaimers : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageDisclaimers(const CJob& job);
};
