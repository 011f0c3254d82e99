// The custom controls: the link (colours, where it reacts, when it counts as visited), the
// owner-drawn button (transparent bitmap pixels, fast clicks) and the report list's sorting.

#include "ConfigTestSupport.h"

#include "configui/HyperLink.h"
#include "configui/HyperLinkCopyright.h"
#include "configui/UiImages.h"
#include "configui/UiMessageBox.h"
#include "configui/VYRButton.h"
#include "configui/VYRListCtrlEx.h"
#include "platform/registry/Registry.h"
#include "platform/win32/MessageBox.h"
#include "platform/win32/ShellExecute.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

namespace
{
// A link over a wide control whose text is short, shown in a window.
struct ShownLink
{
    // The window is the link's parent and owns it, so the link is deleted together with the
    // struct.
    QWidget window;
    CHyperLink* link;

    explicit ShownLink(const QString& text)
    {
        link = new CHyperLink(text, &window);
        // The control is 300 pixels wide for a five-letter text, which leaves an area right of the
        // text where the tests check that nothing reacts.
        link->setGeometry(0, 0, 300, 20);
        link->InitLink();
        window.resize(320, 40);
        window.show();
    }
};
} // namespace

class ControlsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<CConfigFolder> m_folder;

private slots:
    // Each test gets a fresh CConfigFolder, with its module loaded and its own platform root, and
    // cleanup removes it before the next test.
    void init() { m_folder = std::make_unique<CConfigFolder>(); }
    void cleanup() { m_folder.reset(); }

    void UserLinkColourIsAColourTriple_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("green") << "0,128,0" << QColor(0, 128, 0);
        // Values that do not yield three usable parts give blue, 0,0,255, while "300,1,2" is kept
        // but cut to 8 bits: 300 - 256 = 44.
        QTest::newRow("two parts") << "0,128" << QColor(0, 0, 255);
        QTest::newRow("nothing after the second comma") << "0,128," << QColor(0, 0, 255);
        QTest::newRow("cut to 8 bits") << "300,1,2" << QColor(44, 1, 2);
        QTest::newRow("red of -1") << "-1,0,0" << QColor(0, 0, 255);
        QTest::newRow("longer than its buffer") << "0000,000,128" << QColor(0, 0, 255);
    }
    void UserLinkColourIsAColourTriple()
    {
        QFETCH(QString, value);
        QFETCH(QColor, colour);
        CRegistryKey key;
        // The setting is written before ShownLink builds and initialises the link, so the colours
        // that the test expects come from this value.
        QCOMPARE(key.Create(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer\\Settings"),
                 LONG(ERROR_SUCCESS));
        key.SetString("Anchor Color", value.toStdString());
        ShownLink shown(QStringLiteral("Hilfe"));
        QCOMPARE(shown.link->LinkColour(), colour);
        // The visited colour stays purple, whatever the setting holds.
        QCOMPARE(shown.link->VisitedColour(), QColor(128, 0, 128));
    }

    void TextIsTheTargetWithoutOne()
    {
        CShellRecorder shell(SHELL_EXECUTE_SUCCESS);
        ShownLink shown(QStringLiteral("Hilfe"));
        // Clicking the centre of the text rectangle; with no target of its own, the link is
        // expected to open its text, normally shown.
        QTest::mouseClick(shown.link, Qt::LeftButton, {}, shown.link->TextRect().center());
        QCOMPARE(shell.requests.size(), std::size_t(1));
        QCOMPARE(shell.requests[0].verb, std::string("open"));
        QCOMPARE(shell.requests[0].file, std::string("Hilfe"));
        QCOMPARE(shell.requests[0].show, SW_SHOWNORMAL);
    }

    void OnlyTheTextReacts()
    {
        CShellRecorder shell(SHELL_EXECUTE_SUCCESS);
        ShownLink shown(QStringLiteral("Hilfe"));
        // x 290 lies near the right end of the 300-pixel control, far right of the short text; the
        // QVERIFY makes sure of that before the checks rely on it.
        const QPoint beside(290, 10);
        QVERIFY(!shown.link->TextRect().contains(beside));
        QTest::mouseMove(shown.link, beside);
        QCOMPARE(shown.link->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(shown.link, Qt::LeftButton, {}, beside);
        QVERIFY(shell.requests.empty());
        QTest::mouseMove(shown.link, shown.link->TextRect().center());
        QCOMPARE(shown.link->cursor().shape(), Qt::PointingHandCursor);
    }

    void SpaceOpensAndOnlySuccessMarksVisited_data()
    {
        QTest::addColumn<qintptr>("answer");
        QTest::addColumn<bool>("visited");
        QTest::newRow("opened") << qintptr(SHELL_EXECUTE_SUCCESS) << true;
        // SE_ERR_FNF is a failure answer from the shell; only the success answer may mark the link
        // visited.
        QTest::newRow("failed") << qintptr(SE_ERR_FNF) << false;
    }
    void SpaceOpensAndOnlySuccessMarksVisited()
    {
        QFETCH(qintptr, answer);
        QFETCH(bool, visited);
        CShellRecorder shell(answer);
        ShownLink shown(QStringLiteral("Hilfe"));
        shown.link->setFocus();
        QTest::keyClick(shown.link, Qt::Key_Space);
        QCOMPARE(shell.requests.size(), std::size_t(1));
        QCOMPARE(shown.link->IsVisited(), visited);
    }

    void CopyrightLinkShowsTheNoticeAndOpensTheWebPage()
    {
        QWidget window;
        auto* link = new CHyperLinkCopyright(QStringLiteral("Copyrights"), &window);
        link->InitLink();
        QCOMPARE(*link->LinkText(), std::string(CHyperLinkCopyright::CopyrightText));
        QCOMPARE(*link->LinkURL(), std::string(CHyperLinkCopyright::WebPage));
        QCOMPARE(link->toolTip(), QString::fromLatin1(CHyperLinkCopyright::WebPage));
        QVERIFY(link->font().underline());
    }

    void GreenBitmapPixelsShowTheButtonFace()
    {
        CVYRButton button;
        button.resize(40, 30);
        QCOMPARE(button.LoadImageBitmaps(IDB_ARROW_UP, QColor(0, 255, 0)), 0);
        button.SetFlatLook(false);
        const QImage picture = button.grab().toImage();
        // The 16 x 16 bitmap is centred: its top-left pixel is green, row 3 column 7 black.
        const QPoint origin((40 - 16) / 2, (30 - 16) / 2);
        // The green pixel is the transparent colour, so it must show the button face from the
        // palette.
        QCOMPARE(picture.pixelColor(origin), button.palette().color(QPalette::Button));
        QCOMPARE(picture.pixelColor(origin + QPoint(7, 3)), QColor(Qt::black));
    }

    void EmptyPictureLeavesTheButtonWithoutImage()
    {
        CVYRButton button;
        QCOMPARE(button.SetImageIcons(LoadUiIcon(IDI_RELEASE_NOTES)), 0);
        QVERIFY(button.HasImage());
        // An empty pixmap is expected to return 1 and to remove the image that was set before.
        QCOMPARE(button.SetImageIcons(QPixmap()), 1);
        QVERIFY(!button.HasImage());
    }

    void DoubleClickCountsTwice()
    {
        CVYRButton button(QStringLiteral("nach oben"));
        button.resize(80, 24);
        button.show();
        QSignalSpy clicks(&button, &QPushButton::clicked);
        const QPointF centre(40, 12);
        // After a press and release, Qt delivers the second press as a double-click event; the
        // test requires it to count as a second click, so clicked fires twice.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                  QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
        {
            QMouseEvent event(type, centre, button.mapToGlobal(centre), Qt::LeftButton,
                              type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&button, &event);
        }
        QCOMPARE(clicks.count(), 2);
    }

    void FlatButtonShowsItsFrameOnlyWhileHovered()
    {
        CVYRButton button;
        button.resize(24, 24);
        button.SetImageIcons(LoadUiIcon(IDI_RELEASE_NOTES));
        button.show();
        const QImage plain = button.grab().toImage();
        // Enter and Leave are sent directly, so hovering changes without moving the real mouse
        // pointer.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button.mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(&button, &enter);
        QVERIFY(button.IsHovered());
        QVERIFY(button.grab().toImage() != plain);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.IsHovered());
        // After leaving, the button must look exactly as it did before the hover.
        QCOMPARE(button.grab().toImage(), plain);
    }

    void SortingByColumnText()
    {
        CVYRListCtrlEx list;
        list.setColumnCount(2);
        const char* rows[][2] = {{"b", "2"}, {"a", "3"}, {"B", "1"}};
        for (int row = 0; row < 3; ++row)
        {
            // Column 0 stores the original row index as user data, so the tests can tell which row
            // ended up where after sorting.
            list.InsertOrSetItem(row, 0, rows[row][0], QVariant(row));
            list.InsertOrSetItem(row, 1, rows[row][1]);
        }
        list.header()->setSectionsClickable(true);
        list.show();
        const auto column = [&](int index)
        {
            std::string texts;
            for (int row = 0; row < list.RowCount(); ++row)
                texts += list.ItemText(row, index);
            return texts;
        };
        const QPoint header1(list.header()->sectionViewportPosition(1) + 5, 5);
        QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, header1);
        // Ascending by column 1, the order "1", "2", "3" takes whole rows along: B, b, a.
        QCOMPARE(column(1), std::string("123"));
        QCOMPARE(column(0), std::string("Bba")); // whole rows move
        QCOMPARE(list.Row(0)->data(0, Qt::UserRole).toInt(), 2);
        // A second click on the same header reverses the order.
        QTest::mouseClick(list.header()->viewport(), Qt::LeftButton, {}, header1);
        QCOMPARE(column(1), std::string("321"));
        // Byte-wise: capitals before small letters.
        QVERIFY(list.SortByColumnText(0, true));
        QCOMPARE(column(0), std::string("Bab"));
    }

    void SortingLeavesEqualRowsAndSingleRowsAlone()
    {
        CVYRListCtrlEx list;
        list.setColumnCount(1);
        list.InsertOrSetItem(0, 0, "x", QVariant(0));
        // A single row and a column that does not exist are both expected to return false.
        QVERIFY(!list.SortByColumnText(0, true));
        QVERIFY(!list.SortByColumnText(1, true));
        for (int row = 1; row < 4; ++row)
            list.InsertOrSetItem(row, 0, "x", QVariant(row));
        // All four texts are equal, so the call succeeds while every row keeps its place, which
        // the loop checks through the stored indices.
        QVERIFY(list.SortByColumnText(0, false));
        for (int row = 0; row < 4; ++row)
            QCOMPARE(list.Row(row)->data(0, Qt::UserRole).toInt(), row);
    }

    void SelectedItemsAndCells()
    {
        CVYRListCtrlEx list;
        list.setColumnCount(2);
        // The vector is pre-filled with 7, so the empty result shows that GetSelectedItems clears
        // it first.
        std::vector<int> selected{7};
        list.GetSelectedItems(selected);
        QVERIFY(selected.empty());
        QCOMPARE(list.InsertOrSetItem(0, 0, "Regel A"), 0);
        QCOMPARE(list.InsertOrSetItem(0, 1, "zweite"), 0);
        // Row 5 does not exist while the list holds a single row, so the call returns -1.
        QCOMPARE(list.InsertOrSetItem(5, 1, "none"), -1);
        QCOMPARE(list.ItemText(0, 1), std::string("zweite"));
        QVERIFY(list.Row(0)->icon(0).isNull());
    }

    // Capitals with marks above them keep the marks in every row: the ink of "Ö" and "Ü" reaches
    // above that of "O" and "U", at the font size of 96 and of 144 dots per inch.
    void CapitalsKeepTheirMarksInTheRows_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<bool>("checkBoxes");
        QTest::newRow("96 dpi") << 12 << false;
        QTest::newRow("96 dpi, check boxes") << 12 << true;
        QTest::newRow("144 dpi") << 18 << false;
        QTest::newRow("144 dpi, check boxes") << 18 << true;
    }
    void CapitalsKeepTheirMarksInTheRows()
    {
        QFETCH(int, pixelSize);
        QFETCH(bool, checkBoxes);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        CVYRListCtrlEx list;
        list.setFont(font);
        list.setColumnCount(1);
        list.setHeaderHidden(true);
        const char* rows[] = {"OU", "\xD6\xDC",
                              "\xD6sterreich \xDC"
                              "bersee"};
        for (int row = 0; row < 3; ++row)
        {
            list.InsertOrSetItem(row, 0, rows[row]);
            if (checkBoxes)
                list.Row(row)->setCheckState(0, Qt::Checked);
        }
        // The third row is selected, so the check also covers how selected rows are drawn, as the
        // second message says.
        list.Row(2)->setSelected(true);
        list.resize(300, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage image = list.viewport()->grab().toImage();
        const auto inkTop = [&](int row)
        {
            const QRect rect = list.visualItemRect(list.Row(row));
            // The background is sampled two pixels inside the row's right edge, beyond any text.
            const QRgb background = image.pixel(rect.right() - 2, rect.center().y());
            // With check boxes, the first 24 pixels are skipped, so the box's own ink is not taken
            // for text.
            const int textLeft = checkBoxes ? rect.left() + 24 : rect.left();
            // Scans from the top, within 150 pixels of the row's left edge; the first pixel whose
            // grey differs from the background by more than 60 marks the top of the ink, relative
            // to the row. 1000 means no ink was found.
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                for (int x = textLeft; x < rect.left() + 150; ++x)
                    if (std::abs(qGray(image.pixel(x, y)) - qGray(background)) > 60)
                        return y - rect.top();
            return 1000;
        };
        const QFontMetrics metrics(font);
        // This is how far the top of Ö lies above the top of O in the font itself: for example,
        // tops at -9 and -12 give 3.
        const int markHeight = metrics.tightBoundingRect(QStringLiteral("O")).top() -
                               metrics.tightBoundingRect(QStringLiteral("\u00D6")).top();
        QVERIFY(markHeight >= 2);
        // The drawn mark may sit up to one pixel lower than the font says, which allows for
        // rounding when glyphs are rasterised.
        QVERIFY2(inkTop(1) <= inkTop(0) - markHeight + 1,
                 qPrintable(QStringLiteral("Ö ink at %1, O ink at %2").arg(inkTop(1)).arg(inkTop(0))));
        QVERIFY2(inkTop(2) <= inkTop(0) - markHeight + 1, "the marks of a selected row are lost");
        // A row is as high as the font's tallest glyphs and some room.
        const int glyphHeight = metrics.tightBoundingRect(QStringLiteral("\u00C5\u00D6gjpq")).height();
        // A row must be at least as high as the tallest glyphs, plus 4 pixels of room.
        QVERIFY(list.visualItemRect(list.Row(0)).height() >= glyphHeight + 4);
    }

    // A box with a short text is still as wide as its caption in a title bar: bold, beside the
    // window's icon and three title buttons at least a line high each (at 96 and 144 dpi).
    void MessageBoxIsWideEnoughForItsCaption_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<QString>("text");
        QTest::newRow("96 dpi") << 12 << QStringLiteral("Zugriff verweigert");
        QTest::newRow("144 dpi") << 18 << QStringLiteral("Zugriff verweigert");
        QTest::newRow("one word") << 12 << QStringLiteral("Fehler");
    }
    void MessageBoxIsWideEnoughForItsCaption()
    {
        QFETCH(int, pixelSize);
        QFETCH(QString, text);
        // The application font is saved and restored before any check runs, so a failing check
        // cannot leave the changed font for later tests.
        const QFont before = QApplication::font();
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(pixelSize);
        QApplication::setFont(font);
        const QString caption = QStringLiteral("VYRDisclaimer Devoz");
        CUiMessageBox box(nullptr, text, caption, MB_ICONHAND, false);
        box.show();
        const bool exposed = QTest::qWaitForWindowExposed(&box);
        QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
        titleFont.setBold(true);
        const QFontMetrics title(titleFont);
        // Four line heights cover the window's icon and the three title buttons next to the bold
        // caption.
        const int needed = title.horizontalAdvance(caption) + 4 * title.height();
        const int width = box.width();
        QApplication::setFont(before);
        QVERIFY(exposed);
        QVERIFY2(width >= needed,
                 qPrintable(QStringLiteral("%1 pixels wide, needs %2").arg(width).arg(needed)));
    }

    void ShortenedTextEndsInDotsAndFits()
    {
        const QFontMetrics metrics(QApplication::font());
        const QString text = QStringLiteral("Ein sehr langer Regelname, der nicht passt");
        // Half the text's natural width forces it to be shortened.
        const int width = metrics.horizontalAdvance(text) / 2;
        const QString shortened = ShortenTextToWidth(metrics, text, width, 12);
        QVERIFY(shortened.endsWith(QStringLiteral("...")));
        // The shortened text plus the 12 extra pixels must fit the width.
        QVERIFY(metrics.horizontalAdvance(shortened) + 12 <= width);
        QCOMPARE(ShortenTextToWidth(metrics, QStringLiteral("kurz"), 500, 12), QStringLiteral("kurz"));
        // Even at a width of 1 pixel, the test expects one letter to be kept in front of the dots.
        QCOMPARE(ShortenTextToWidth(metrics, text, 1, 12), QStringLiteral("E..."));
    }
};

QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
