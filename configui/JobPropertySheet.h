#pragma once
// The rule wizard: nine pages edit copies of one rule's values; only SaveToJob writes them into
// a rule. Back is off on the first page and Finish is offered only on the last.

#include "common/Job.h"
#include "common/RefCountPtr.h"

#include <QWizard>

class CHyperLinkCopyright;
class CJobPropertyPage;
class CPropPageAttachments;
class CPropPageDisclaimers;
class CPropPageExceptions;
class CPropPageExceptionsAddresses;
class CPropPageExtendedOptions;
class CPropPageOptions;
class CPropPagePositioning;
class CPropPageSenders;
class CPropPageValidDate;

class CJobPropertySheet : public QWizard
{
    Q_OBJECT

public:
    static constexpr int ID_WIZBACK = 12323;
    static constexpr int ID_WIZNEXT = 12324;
    static constexpr int ID_WIZFINISH = 12325;
    static constexpr int PageCount = 9;
    // The size the wizard opens with where the screen has room for it.
    static constexpr QSize PreferredSize{580, 560};

    CJobPropertySheet(CJob* job, const char* caption, QWidget* parent = nullptr);
    ~CJobPropertySheet() override;

    // ID_WIZFINISH for Finish, IDCANCEL for Cancel.
    int DoModal();
    // Writes every page into the rule, which may be the wizard's own rule or another.
    void SaveToJob(CJob& job) const;
    // The copyright link, and the buttons' English texts for an English user.
    void OnInitDialog();

    // The page of the step, 0 to 8 in wizard order.
    CJobPropertyPage* PageAt(int step) const;

protected:
    bool validateCurrentPage() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreatePages(CJob* job);
    // A page whose contents need more room than the screen gives scrolls them.
    static void MakeScrollable(QWizardPage& page);
    void OnCurrentIdChanged(int id);
    void PlaceCopyrightLink();

    CRefCountPtr<CPropPageDisclaimers> m_pageDisclaimers;
    CRefCountPtr<CPropPageSenders> m_pageSenders;
    CRefCountPtr<CPropPageAttachments> m_pageAttachments;
    CRefCountPtr<CPropPageOptions> m_pageOptions;
    CRefCountPtr<CPropPageExceptions> m_pageExceptions;
    CRefCountPtr<CPropPageValidDate> m_pageValidDate;
    CRefCountPtr<CPropPagePositioning> m_pagePositioning;
    CRefCountPtr<CPropPageExceptionsAddresses> m_pageExceptionsAddresses;
    CRefCountPtr<CPropPageExtendedOptions> m_pageExtendedOptions;
    CHyperLinkCopyright* m_copyright = nullptr;
    CRefCountPtr<CJob> m_job;
    int m_currentId = -1;
};
