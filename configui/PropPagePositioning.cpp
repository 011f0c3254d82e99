#include "configui/PropPagePositioning.h"

CPropPagePositioning::CPropPagePositioning(const CJob&)
    : CJobPropertyPage(tr("Regeln bei Weiterleiten/Antworten"))
{
}
