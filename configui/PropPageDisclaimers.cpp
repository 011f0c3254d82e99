#include "configui/PropPageDisclaimers.h"

CPropPageDisclaimers::CPropPageDisclaimers(const CJob&) : CJobPropertyPage(tr("Disclaimer / Vorlage(n)")) {}
