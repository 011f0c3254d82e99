#pragma once
// The about box: product name, version and the copyright link.

#include <QDialog>

class CHyperLinkCopyright;
class QLabel;

class CAboutDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();

private:
    QLabel* m_versionText;
    CHyperLinkCopyright* m_copyright;
};
