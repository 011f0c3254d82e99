/*
 * Maps Qt wizard callbacks onto dialog-style handlers, each run through RunGuarded; the base
 * handlers save nothing and allow leaving the page.
 */
#include "configui/JobPropertyPage.h"

#include "configui/GuardedHandler.h"

CJobPropertyPage::CJobPropertyPage(const QString& pageTitle) : m_pageTitle(pageTitle) {}

void CJobPropertyPage::SaveToJob(CJob&) const {}

void CJobPropertyPage::OnInitDialog()
{
    UpdateData(false);
}

void CJobPropertyPage::OnSetActive()
{
    // The first activation skips the reload, since OnInitDialog already filled the controls.
    if (m_activatedBefore)
        UpdateData(false);
    m_activatedBefore = true;
}

void CJobPropertyPage::OnKillActive()
{
    UpdateData(true);
}

bool CJobPropertyPage::OnWizardNext()
{
    return true;
}

void CJobPropertyPage::UpdateData(bool) {}

void CJobPropertyPage::initializePage()
{
    if (m_initialised)
        return;
    m_initialised = true;
    RunGuarded(this, [this] { OnInitDialog(); });
}

bool CJobPropertyPage::validatePage()
{
    bool allowed = false;
    // An exception leaves allowed false, which keeps the wizard on the page.
    RunGuarded(this, [&] { allowed = OnWizardNext(); });
    return allowed;
}

void CJobPropertyPage::Arrive()
{
    RunGuarded(this, [this] { OnSetActive(); });
}
