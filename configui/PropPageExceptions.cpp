/*
 * Builds the wizard page that lists subject and body phrases that keep a message from disclaimer
 * processing; a check box turns each list on. Each list lives in a CPhraseListControls member that
 * holds the list and its add, remove and move buttons, while the page lays them out, wires them
 * and keeps the check box flags in its own members. OnInitDialog fills the lists, OnKillActive
 * copies their rows and the flags back into the members, and SaveToJob writes those members into
 * the job.
 */
#include "configui/PropPageExceptions.h"

#include "configui/DlgAddExceptionKeyword.h"
#include "configui/GuardedHandler.h"
#include "configui/PageTools.h"
#include "configui/VYRButton.h"
#include "platform/win32/MessageBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

CPropPageExceptions::CPropPageExceptions(const CJob& job)
    : CJobPropertyPage(tr("Ausschluß: Textphrasen")), m_subjectPhrases(job.GetSubjectPhrases()),
      m_bodyPhrases(job.GetBodyPhrases()), m_excludeBySubject(job.GetExcludeBySubject()),
      m_excludeByBody(job.GetExcludeByBody()), m_subject(this, QStringLiteral("subject"), QString()),
      m_body(this, QStringLiteral("body"), QString())
{
    setObjectName(QStringLiteral("pageExceptions"));
    CreateControls();
}

void CPropPageExceptions::CreateControls()
{
    auto* intro = new QLabel(
        tr("Definieren Sie nachstehend welche Textphrasen innerhalb Nachrichten-Betreff\n"
           "und/oder Nachrichten-Text generell KEINE Disclaimer-Verarbeitung bewirken sollen...\n"
           "Zur Ermittlung wird die definierte Reihenfolge angewendet und endet nach dem 1. Treffer."),
        this);
    intro->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    // Each entry pairs one list's controls with the check box member to create, so the loop builds
    // both blocks the same way.
    const struct
    {
        CPhraseListControls* phrases;
        QCheckBox** check;
        const char* checkName;
        QString where;
    } blocks[] = {{&m_subject, &m_subjectCheck, "subjectCheck", tr("Nachrichten-BETREFF")},
                  {&m_body, &m_bodyCheck, "bodyCheck", tr("Nachrichten-TEXT")}};
    for (const auto& block : blocks)
    {
        *block.check = new QCheckBox(
            tr("KEINE Disclaimer-Verarbeitung wenn eine der nachstehenden Textphrasen im"), this);
        (*block.check)->setObjectName(QString::fromLatin1(block.checkName));
        auto* where = new QLabel(block.where, this);
        QFont bold = where->font();
        bold.setBold(true);
        where->setFont(bold);
        auto* buttons = new QVBoxLayout;
        buttons->addWidget(block.phrases->add);
        buttons->addWidget(block.phrases->remove);
        auto* arrows = new QHBoxLayout;
        arrows->addWidget(block.phrases->up);
        arrows->addWidget(block.phrases->down);
        arrows->addStretch(1);
        buttons->addLayout(arrows);
        buttons->addStretch(1);
        auto* grid = new QGridLayout;
        grid->addWidget(*block.check, 0, 0, 1, 2);
        grid->addWidget(where, 1, 0);
        grid->addWidget(block.phrases->list, 2, 0);
        grid->addLayout(buttons, 2, 1);
        grid->addWidget(new QLabel(tr("(Case-sensitive!)"), this), 3, 0);
        layout->addLayout(grid, 1);

        // Copied out of the block because blocks is local to this method and is gone when the
        // handlers run.
        CPhraseListControls* phrases = block.phrases;
        connect(phrases->add, &QPushButton::clicked, this,
                [this, phrases] { RunGuarded(this, [&] { OnAddPhrase(*phrases); }); });
        connect(phrases->remove, &QPushButton::clicked, this,
                [this, phrases]
                {
                    phrases->RemoveSelected();
                    UpdateControls();
                });
        connect(phrases->up, &QPushButton::clicked, this,
                [this, phrases]
                {
                    phrases->MoveSelected(-1);
                    UpdateControls();
                });
        connect(phrases->down, &QPushButton::clicked, this,
                [this, phrases]
                {
                    phrases->MoveSelected(+1);
                    UpdateControls();
                });
        connect(phrases->list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
        // Only the check box changes a stored flag, so only its handler reads the widgets before
        // redoing the enabling.
        connect(*block.check, &QCheckBox::clicked, this,
                [this]
                {
                    UpdateData(true);
                    UpdateControls();
                });
    }
    UpdateData(false);
}

// Covers only the two check boxes; the phrase rows are read in OnKillActive.
void CPropPageExceptions::UpdateData(bool saveAndValidate)
{
    if (saveAndValidate)
    {
        m_excludeBySubject = m_subjectCheck->isChecked() ? 1 : 0;
        m_excludeByBody = m_bodyCheck->isChecked() ? 1 : 0;
        return;
    }
    m_subjectCheck->setChecked(m_excludeBySubject != 0);
    m_bodyCheck->setChecked(m_excludeByBody != 0);
}

void CPropPageExceptions::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    m_subject.LoadArrowBitmaps();
    m_body.LoadArrowBitmaps();
    // The lists are filled here from the members copied out of the job.
    m_subject.Fill(m_subjectPhrases);
    m_body.Fill(m_bodyPhrases);
    UpdateControls();
}

void CPropPageExceptions::UpdateControls()
{
    // Each list is enabled by the stored flag of its own check box.
    m_subject.UpdateEnabling(m_excludeBySubject != 0, false);
    m_body.UpdateEnabling(m_excludeByBody != 0, false);
}

void CPropPageExceptions::OnAddPhrase(CPhraseListControls& phrases)
{
    CDlgAddExceptionKeyword dialog(this);
    // Nothing is added unless the dialog ends with IDOK.
    if (dialog.DoModal() != IDOK)
        return;
    const std::string phrase = dialog.GetPhrase();
    // Against the rows as they are now: a phrase removed during this visit can come back.
    const std::vector<std::string> rows = phrases.Phrases();
    // The comparison is exact, so a phrase that differs only in case is added as a new row; an
    // exact duplicate is dropped without a message.
    if (std::find(rows.begin(), rows.end(), phrase) != rows.end())
        return;
    phrases.Append(phrase);
    UpdateControls();
}

void CPropPageExceptions::OnKillActive()
{
    // Phrase rows reach the members only here, so SaveToJob sees list edits only after the page
    // has been left.
    m_subjectPhrases = CStrVector<1>(m_subject.Phrases());
    m_bodyPhrases = CStrVector<1>(m_body.Phrases());
    UpdateData(true);
}

void CPropPageExceptions::SaveToJob(CJob& job) const
{
    job.SetExcludeBySubject(m_excludeBySubject);
    job.SetExcludeByBody(m_excludeByBody);
    job.SetSubjectPhrases(m_subjectPhrases);
    job.SetBodyPhrases(m_bodyPhrases);
}
