#include "configui/PropPageExceptions.h"

CPropPageExceptions::CPropPageExceptions(const CJob&) : CJobPropertyPage(tr("Ausschluß: Textphrasen")) {}
