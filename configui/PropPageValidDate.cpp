#include "configui/PropPageValidDate.h"

CPropPageValidDate::CPropPageValidDate(const CJob&) : CJobPropertyPage(tr("Gültigkeitsdauer")) {}
