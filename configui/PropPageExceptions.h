#pragma once
// Wizard page "Ausschluß: Textphrasen": phrases in the subject or the text that leave a message alone.

#include "configui/JobPropertyPage.h"

class CPropPageExceptions : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageExceptions(const CJob& job);
};
