#pragma once
// One page of the rule wizard. A page copies the rule's values when it is constructed, edits
// only its copies, and writes them into a rule only in SaveToJob. Its hooks: OnInitDialog at
// the first arrival, OnSetActive at every arrival, OnKillActive at every leave by Back or
// Next, OnWizardNext before Next (false refuses it); UpdateData moves the values between the
// copies and the widgets.

#include "common/Job.h"
#include "common/RefCountedT.h"

#include <QWizardPage>

class CJobPropertyPage : public QWizardPage, public CRefCountedT<SingleThreadedModel>
{
    Q_OBJECT

public:
    explicit CJobPropertyPage(const QString& pageTitle);

    const QString& PageTitle() const { return m_pageTitle; }
    // Writes the page's values into the rule.
    virtual void SaveToJob(CJob& job) const;

    virtual void OnInitDialog();
    // Every later arrival fills the widgets from the values again.
    virtual void OnSetActive();
    virtual void OnKillActive();
    virtual bool OnWizardNext();
    // true: widgets to values; false: values to widgets.
    virtual void UpdateData(bool saveAndValidate);

protected:
    void initializePage() override;
    bool validatePage() override;
    // The translated title of the page, for pages whose title is fixed by the class.
    void SetPageTitle(const QString& title) { m_pageTitle = title; }

private:
    friend class CJobPropertySheet;
    void Arrive();

    QString m_pageTitle;
    bool m_initialised = false;
    bool m_activatedBefore = false;
};
