/*
 * Sets where the disclaimer goes on replies, forwards and client signatures: either just before
 * the first phrase found from an ordered list, or at a fixed placeholder. There is one phrase list
 * for plain text and one for HTML. m_insertMode holds the choice as the radio id (0 before a
 * phrase, 1 placeholder), which SaveToJob turns back into the job's insert-at-text flag. The
 * constructor copies the marker lists, and OnInitDialog fills the controls from them. Edits act on
 * the controls; OnKillActive reads the rows back into the members.
 */
#include "configui/PropPagePositioning.h"

#include "configui/DlgAddTextMarker.h"
#include "configui/GuardedHandler.h"
#include "configui/InstallerModule.h"
#include "configui/PageTools.h"
#include "configui/StringTable.h"
#include "configui/VYRButton.h"
#include "platform/win32/AsciiText.h"
#include "platform/win32/MessageBox.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

// The job's insert-at-text flag maps to mode 0 and its absence to 1.
CPropPagePositioning::CPropPagePositioning(const CJob& job)
    : CJobPropertyPage(tr("Regeln bei Weiterleiten/Antworten")), m_insertMode(job.GetInsertAtText() ? 0 : 1),
      m_textMarkers(job.GetTextMarkers()), m_htmlMarkers(job.GetHtmlMarkers()),
      m_text(this, QStringLiteral("text"), LoadUiString(IDS_TEXT_COLUMN)),
      m_html(this, QStringLiteral("html"), LoadUiString(IDS_HTML_COLUMN))
{
    setObjectName(QStringLiteral("pagePositioning"));
    CreateControls();
}

void CPropPagePositioning::CreateControls()
{
    auto* intro =
        new QLabel(tr("Definieren Sie nachstehend an welcher Position der Disclaimer bei clientseitigen "
                      "Signaturen oder bei Antworten / Weiterleiten von Nachrichten eingefügt werden soll."),
                   this);
    intro->setWordWrap(true);
    auto* beforeMarker =
        new QRadioButton(tr("unmittelbar VOR einer dieser (im Text gefundenen) Textphrasen:"), this);
    beforeMarker->setObjectName(QStringLiteral("beforeMarkerRadio"));
    auto* atPlaceholder = new QRadioButton(tr("stets anstelle des fixen Platzhalters @@DISCLAIMER@@"), this);
    atPlaceholder->setObjectName(QStringLiteral("atPlaceholderRadio"));
    // Button ids 0 and 1 match the values of m_insertMode, so checkedId converts directly.
    m_mode = new QButtonGroup(this);
    m_mode->addButton(beforeMarker, 0);
    m_mode->addButton(atPlaceholder, 1);
    m_textReset = new QPushButton(tr("Zurücksetzen"), this);
    m_textReset->setObjectName(QStringLiteral("textReset"));
    m_htmlReset = new QPushButton(tr("Zurücksetzen"), this);
    m_htmlReset->setObjectName(QStringLiteral("htmlReset"));
    m_fallbackHint = new QLabel(
        tr("(Falls keine der obigen Optionen zutrifft wird der Disclaimer stets am Ende eingefügt)"), this);
    m_fallbackHint->setWordWrap(true);
    QPalette grey = m_fallbackHint->palette();
    grey.setColor(QPalette::WindowText, QColor(100, 102, 100));
    m_fallbackHint->setPalette(grey);

    auto* lists = new QGridLayout;
    int column = 0;
    // Each kind gets its list in column 0 or 1 with a grid of buttons below it.
    for (bool html : {false, true})
    {
        CPhraseListControls& markers = ListOf(html);
        // Header clicks are turned off, so the row order stays the search order the user set.
        markers.list->header()->setSectionsClickable(false);
        auto* buttons = new QGridLayout;
        buttons->addWidget(markers.add, 0, 0, 1, 2);
        buttons->addWidget(markers.remove, 0, 2);
        buttons->addWidget(markers.up, 1, 0);
        buttons->addWidget(markers.down, 1, 1);
        buttons->addWidget(html ? m_htmlReset : m_textReset, 1, 2);
        buttons->setColumnStretch(2, 1);
        lists->addWidget(markers.list, 0, column);
        lists->addLayout(buttons, 1, column);
        ++column;
        connect(markers.add, &QPushButton::clicked, this,
                [this, html] { RunGuarded(this, [&] { OnAddMarker(html); }); });
        connect(markers.remove, &QPushButton::clicked, this,
                [this, html]
                {
                    // Each list edit calls UpdateControls so the button states follow the new rows
                    // and selection.
                    ListOf(html).RemoveSelected();
                    UpdateControls();
                });
        connect(markers.up, &QPushButton::clicked, this,
                [this, html]
                {
                    ListOf(html).MoveSelected(-1);
                    UpdateControls();
                });
        connect(markers.down, &QPushButton::clicked, this,
                [this, html]
                {
                    ListOf(html).MoveSelected(+1);
                    UpdateControls();
                });
        connect(html ? m_htmlReset : m_textReset, &QPushButton::clicked, this,
                [this, html] { RunGuarded(this, [&] { OnReset(html); }); });
        connect(markers.list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(beforeMarker);
    layout->addLayout(lists, 1);
    layout->addWidget(atPlaceholder);
    layout->addWidget(m_fallbackHint);
    for (const QString& text :
         {tr("Die exakte Position innerhalb des Nachrichten-Textes kann von Client zu Client "
             "differieren!"),
          tr("Zur Ermittlung wird die definierte Reihenfolge angewendet und endet nach dem 1. "
             "Treffer.")})
    {
        auto* label = new QLabel(text, this);
        label->setWordWrap(true);
        layout->addWidget(label);
    }
    // A radio click stores the mode at once, because UpdateControls reads m_insertMode, not the
    // buttons.
    connect(m_mode, &QButtonGroup::idClicked, this,
            [this]
            {
                UpdateData(true);
                UpdateControls();
            });
    UpdateData(false);
}

void CPropPagePositioning::UpdateData(bool saveAndValidate)
{
    // Any id other than 1, including none checked (-1), saves as 0; loading checks button 1 only
    // for exactly 1.
    if (saveAndValidate)
        m_insertMode = m_mode->checkedId() == 1 ? 1 : 0;
    else
        m_mode->button(m_insertMode == 1 ? 1 : 0)->setChecked(true);
}

void CPropPagePositioning::OnInitDialog()
{
    CJobPropertyPage::OnInitDialog();
    // The arrow images are loaded before the lists are filled from the stored markers and the
    // controls are enabled.
    m_text.LoadArrowBitmaps();
    m_html.LoadArrowBitmaps();
    m_text.Fill(m_textMarkers);
    m_html.Fill(m_htmlMarkers);
    UpdateControls();
}

void CPropPagePositioning::UpdateControls()
{
    // The fallback hint is enabled only in before-phrase mode, and the same flag drives the
    // enabling of both lists.
    const bool beforeMarker = m_insertMode == 0;
    m_fallbackHint->setEnabled(beforeMarker);
    m_text.UpdateEnabling(beforeMarker, true);
    m_html.UpdateEnabling(beforeMarker, true);
}

void CPropPagePositioning::OnAddMarker(bool html)
{
    CDlgAddTextMarker dialog(this);
    if (dialog.DoModal() != IDOK)
        return;
    const std::string phrase = dialog.GetPhrase();
    // Against the rows as they are now, trimmed and without case.
    const CStrVector<0> rows(ListOf(html).Phrases());
    // A duplicate is dropped without a message. Otherwise the phrase is appended untrimmed at the
    // end, so it is tried last.
    if (rows.Contains(TrimWhiteSpace(phrase)))
        return;
    ListOf(html).Append(phrase);
    UpdateControls();
}

void CPropPagePositioning::OnReset(bool html)
{
    // A new job supplies the default markers. Only the list named by html is reset, in both its
    // member and its rows.
    const CRefCountPtr<CJob> defaults(new CJob(InstallerModuleHandle()));
    CStrVector<0>& markers = html ? m_htmlMarkers : m_textMarkers;
    markers = html ? defaults->GetHtmlMarkers() : defaults->GetTextMarkers();
    ListOf(html).Fill(markers);
    UpdateControls();
}

void CPropPagePositioning::OnKillActive()
{
    // The rows go back into the members before the base class handles leaving the page, because
    // SaveToJob reads only the members.
    m_textMarkers = CStrVector<0>(m_text.Phrases());
    m_htmlMarkers = CStrVector<0>(m_html.Phrases());
    CJobPropertyPage::OnKillActive();
}

void CPropPagePositioning::SaveToJob(CJob& job) const
{
    job.SetTextMarkers(m_textMarkers);
    job.SetHtmlMarkers(m_htmlMarkers);
    // Mode 0 (before a phrase) is saved as insert-at-text 1; mode 1 is saved as 0.
    job.SetInsertAtText(m_insertMode == 0 ? 1 : 0);
}
