#include "configui/PropPageSenders.h"

CPropPageSenders::CPropPageSenders(const CJob&) : CJobPropertyPage(tr("Anwenden...")) {}
