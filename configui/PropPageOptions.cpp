#include "configui/PropPageOptions.h"

CPropPageOptions::CPropPageOptions(const CJob&) : CJobPropertyPage(tr("Globale Ersetzungen")) {}
