/*
 * Reuses the exclusion phrase dialog with its own caption, label and object name.
 */
#include "configui/DlgAddTextMarker.h"

CDlgAddTextMarker::CDlgAddTextMarker(QWidget* parent)
    : CDlgAddExceptionKeyword(parent, tr("Textphrase"), tr("Im Nachrichten-Text zu suchende Textphrase:"))
{
    setObjectName(QStringLiteral("markerDialog"));
}
