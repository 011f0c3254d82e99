#include "configui/JobPropertySheet.h"

#include "configui/CodePageText.h"
#include "configui/GuardedHandler.h"
#include "configui/HyperLinkCopyright.h"
#include "configui/LayoutTabOrder.h"
#include "configui/PageScrollArea.h"
#include "configui/PropPageAttachments.h"
#include "configui/PropPageDisclaimers.h"
#include "configui/PropPageExceptions.h"
#include "configui/PropPageExceptionsAddresses.h"
#include "configui/PropPageExtendedOptions.h"
#include "configui/PropPageOptions.h"
#include "configui/PropPagePositioning.h"
#include "configui/PropPageSenders.h"
#include "configui/PropPageValidDate.h"
#include "configui/ScreenFit.h"
#include "configui/UiPlatform.h"
#include "platform/win32/MessageBox.h"

#include <QVBoxLayout>

// The German button texts set here stay unless OnInitDialog finds an English user.
CJobPropertySheet::CJobPropertySheet(CJob* job, const char* caption, QWidget* parent) : QWizard(parent)
{
    setObjectName(QStringLiteral("ruleWizard"));
    setWindowTitle(QString::fromLatin1(caption));
    setWizardStyle(QWizard::ClassicStyle);
    // Pages keep what was entered on them through Back and Next.
    setOption(QWizard::IndependentPages, true);
    setOption(QWizard::HaveHelpButton, false);
    setButtonText(QWizard::BackButton, QStringLiteral("< Zurück"));
    setButtonText(QWizard::NextButton, QStringLiteral("Weiter >"));
    setButtonText(QWizard::FinishButton, QStringLiteral("Fertig stellen"));
    setButtonText(QWizard::CancelButton, QStringLiteral("Abbrechen"));
    connect(this, &QWizard::currentIdChanged, this, &CJobPropertySheet::OnCurrentIdChanged);
    CreatePages(job);
}

CJobPropertySheet::~CJobPropertySheet()
{
    // The holders own the pages: the wizard lets go of them before they are released.
    for (int id : pageIds())
    {
        QWizardPage* page = this->page(id);
        removePage(id);
        // Without a parent, the wizard's own QWidget destruction no longer deletes the page, so
        // only the holder's release decides when it goes.
        page->setParent(nullptr);
    }
}

// Each page is built from the same rule and keeps its own copies; the addPage order below, not the
// creation order, is the wizard order, so PageAt(0) is the disclaimers page and PageAt(8) the
// extended options.
void CJobPropertySheet::CreatePages(CJob* job)
{
    m_job = job;
    m_pageDisclaimers = new CPropPageDisclaimers(*job);
    m_pagePositioning = new CPropPagePositioning(*job);
    m_pageExceptions = new CPropPageExceptions(*job);
    m_pageAttachments = new CPropPageAttachments(*job);
    m_pageSenders = new CPropPageSenders(*job);
    m_pageOptions = new CPropPageOptions(*job);
    m_pageValidDate = new CPropPageValidDate(*job);
    m_pageExceptionsAddresses = new CPropPageExceptionsAddresses(*job);
    m_pageExtendedOptions = new CPropPageExtendedOptions(*job);

    addPage(m_pageDisclaimers.Get());
    addPage(m_pageAttachments.Get());
    addPage(m_pageSenders.Get());
    addPage(m_pageExceptionsAddresses.Get());
    addPage(m_pageExceptions.Get());
    addPage(m_pageValidDate.Get());
    addPage(m_pagePositioning.Get());
    addPage(m_pageOptions.Get());
    addPage(m_pageExtendedOptions.Get());
    // The Tab order must be set first: after MakeScrollable the page's layout holds only the
    // scroll area, which takes no focus, so the controls could no longer be found through it.
    for (int id : pageIds())
    {
        ApplyLayoutTabOrder(*page(id));
        MakeScrollable(*page(id));
    }
}

void CJobPropertySheet::MakeScrollable(QWizardPage& page)
{
    // The page's layout and its widgets move into the scrolled area; the tab order stays.
    auto* content = new QWidget;
    content->setObjectName(page.objectName() + QStringLiteral("Content"));
    content->setLayout(page.layout());
    auto* scroll = new CPageScrollArea(&page);
    scroll->setWidget(content);
    // The page has no layout left once its old one moved to content, so it can take this one; zero
    // margins let the scroll area fill the page.
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

// Every page writes from its copies, so this works for pages the user never opened.
void CJobPropertySheet::SaveToJob(CJob& job) const
{
    m_pageDisclaimers->SaveToJob(job);
    m_pagePositioning->SaveToJob(job);
    m_pageExceptions->SaveToJob(job);
    m_pageAttachments->SaveToJob(job);
    m_pageSenders->SaveToJob(job);
    m_pageOptions->SaveToJob(job);
    m_pageValidDate->SaveToJob(job);
    m_pageExceptionsAddresses->SaveToJob(job);
    m_pageExtendedOptions->SaveToJob(job);
}

// pageIds() is ascending and addPage gave rising ids, so the step follows the add order; -1 or 9
// gives nullptr.
CJobPropertyPage* CJobPropertySheet::PageAt(int step) const
{
    const QList<int> ids = pageIds();
    return step >= 0 && step < ids.size() ? static_cast<CJobPropertyPage*>(page(ids[step])) : nullptr;
}

void CJobPropertySheet::OnInitDialog()
{
    // Each side is the larger of the hint and PreferredSize: a hint of 500x600 becomes 580x600
    // before it is fitted to the screen.
    ResizeToFitScreen(*this, sizeHint().expandedTo(PreferredSize));
    // Created only once, so a second call adds no second link; until then PlaceCopyrightLink does
    // nothing.
    if (m_copyright == nullptr)
    {
        m_copyright = new CHyperLinkCopyright(QStringLiteral("Copyrights"), this);
        m_copyright->setObjectName(QStringLiteral("copyrightLink"));
        m_copyright->InitLink();
        PlaceCopyrightLink();
    }
    // English button texts whether or not the English texts were found.
    if (CUiPlatform::Current().IsUserLanguageEnglish())
    {
        setButtonText(QWizard::NextButton, QStringLiteral("Next >"));
        setButtonText(QWizard::BackButton, QStringLiteral("< Back"));
        setButtonText(QWizard::FinishButton, QStringLiteral("Finish"));
        setButtonText(QWizard::CancelButton, QStringLiteral("Cancel"));
    }
}

int CJobPropertySheet::DoModal()
{
    // The link and the size must exist before the first show.
    OnInitDialog();
    return CUiPlatform::Current().RunModal(*this) == QDialog::Accepted ? ID_WIZFINISH : IDCANCEL;
}

// QWizard calls this for both Next and Finish; a refusal returns before OnKillActive, so a page is
// only told when it really leaves.
bool CJobPropertySheet::validateCurrentPage()
{
    if (!QWizard::validateCurrentPage())
        return false;
    // Next leaves the page; Finish closes the wizard.
    if (nextId() != -1)
        if (CJobPropertyPage* page = static_cast<CJobPropertyPage*>(currentPage()))
            RunGuarded(this, [page] { page->OnKillActive(); });
    return true;
}

void CJobPropertySheet::OnCurrentIdChanged(int id)
{
    // -1 means no current page; clearing m_currentId keeps the next arrival from counting as Back.
    if (id == -1)
    {
        m_currentId = -1;
        return;
    }
    // Back: the page left is told after the switch (Next told it before, in the validation).
    if (m_currentId != -1 && id < m_currentId)
        if (auto* left = static_cast<CJobPropertyPage*>(page(m_currentId)))
            RunGuarded(this, [left] { left->OnKillActive(); });
    m_currentId = id;
    auto* arrived = static_cast<CJobPropertyPage*>(page(id));
    // The window caption follows the page on every arrival, replacing the caption given to the
    // constructor.
    setWindowTitle(arrived->PageTitle());
    arrived->Arrive();
}

void CJobPropertySheet::resizeEvent(QResizeEvent* event)
{
    QWizard::resizeEvent(event);
    PlaceCopyrightLink();
}

// The link is placed by absolute coordinates, not by a layout, so each resize must move it.
void CJobPropertySheet::PlaceCopyrightLink()
{
    if (m_copyright == nullptr)
        return;
    // Level with the buttons, below the separator line of the button row.
    const int h = height();
    // At a height of 560 the link covers y 525 to 555, 10 pixels from the left edge; raise keeps
    // it above the wizard's own widgets.
    m_copyright->setGeometry(10, h - 35, 300, 30);
    m_copyright->raise();
}
