#include "configui/PropPageAttachments.h"

CPropPageAttachments::CPropPageAttachments(const CJob&)
    : CJobPropertyPage(tr("Dynamischer Dateiinhalt / Konstante Dateianlagen..."))
{
}
