#pragma once
// The rule list: rules in the order they are applied, added, edited in the wizard, removed,
// reordered and switched on and off; OK makes the rule file the rows, Cancel writes nothing.

#include "common/Job.h"
#include "common/RefCountPtr.h"

#include <QDialog>
#include <QMetaType>

#include <string>

class CHyperLinkCopyright;
class CVYRButton;
class CVYRListCtrlEx;
class QLabel;
class QPushButton;

Q_DECLARE_METATYPE(CRefCountPtr<CJob>)

class CDlgJobs : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* ReleaseNotesUrl =
        "http://www.vyr-devoz.example/releasenotes.php?int=VYRD-2026&name=VYRDisclaimer%20Agent";

    explicit CDlgJobs(QWidget* parent = nullptr);

    int DoModal();
    // Shows the hint, loads the rule file and fills the list.
    void OnInitDialog();

    void OnAdd();
    void OnRemove();
    void OnProperties();
    void OnMoveUp();
    void OnMoveDown();
    void OnShowReleaseNotes();
    void OnAbout();
    void OnOK();

    // The rule of a row.
    CRefCountPtr<CJob> RowJob(int row) const;

private:
    void CreateControls();
    void LoadRules();
    void FillList();
    void UpdateButtons();
    void InsertRow(int index, const CRefCountPtr<CJob>& job, bool checked);
    void MoveSelectedRow(int offset);
    int SelectedRow() const;
    void ConnectGuarded(QPushButton* button, void (CDlgJobs::*handler)());
    QString IncompleteFileText() const;

    CVYRListCtrlEx* m_list = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_properties = nullptr;
    CVYRButton* m_up = nullptr;
    CVYRButton* m_down = nullptr;
    CVYRButton* m_releaseNotes = nullptr;
    QLabel* m_releaseText = nullptr;
    CHyperLinkCopyright* m_copyright = nullptr;
    // Whether the rule file was read whole at opening; when not, OK asks before replacing it.
    bool m_ruleFileWhole = true;
    std::string m_readFailure;
};
