#include "configui/PropPageExtendedOptions.h"

CPropPageExtendedOptions::CPropPageExtendedOptions(const CJob&) : CJobPropertyPage(tr("Weitere Optionen")) {}
