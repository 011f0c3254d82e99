#pragma once
// Asks for one marker phrase searched in the message text; behaves as the exclusion phrase
// dialog.

#include "configui/DlgAddExceptionKeyword.h"

class CDlgAddTextMarker : public CDlgAddExceptionKeyword
{
    Q_OBJECT

public:
    explicit CDlgAddTextMarker(QWidget* parent = nullptr);
};
