#pragma once
// Wizard page "Dynamischer Dateiinhalt / Konstante Dateianlagen...": dynamic file contents appended to the
// text, and files attached to every message.

#include "configui/JobPropertyPage.h"

class CPropPageAttachments : public CJobPropertyPage
{
    Q_OBJECT

public:
    explicit CPropPageAttachments(const CJob& job);
};
