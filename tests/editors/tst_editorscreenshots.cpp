// Pictures of the description editors' sheets and controls for a reviewer, into the screenshot
// folder (build/<preset>/screenshots), offscreen, Fusion style, 1280×800.
#include "TestEditorServices.h"
#include "editors/DescriptionSheets.h"
#include "editors/NVLEditorHTMLTextView.h"
#include "editors/NVLEditorHTMLTextViewDelegate.h"
#include "editors/NVLHTMLImageWindowController.h"
#include "editors/NVLHTMLLinkWindowController.h"
#include "editors/NVLInsertTagToolbarViewController.h"
#include "editors/NVLSheetTextField.h"
#include "editors/NVLSourceSyntaxHighlighter.h"
#include "editors/TextCheckingSwitches.h"
#include "editorscore/NVLHTMLTag.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStyleFactory>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

// The size given to the main window and to the separate spelling editor, so all these pictures
// start from the same area.
constexpr int Width = 1280;
constexpr int Height = 800;

// Guards against saving an empty picture: every fifth pixel in both directions is compared with
// the top left one, and the first difference ends the search. At 1280×800 that is at most 256 ×
// 160 = 40,960 reads. Detail thinner than five pixels can fall between the samples, and the image
// must have at least one pixel, since the corner is read before the loops.
bool isFlat(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 5) {
        for (int x = 0; x < image.width(); x += 5) {
            if (image.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

// The sheet over its window, centred below the toolbar, the window dimmed a little.
QImage sheetOnWindow(const QImage& window, const QImage& sheet, int top)
{
    // Converting gives a separate image to paint on, so the caller's window picture stays as it
    // was.
    QImage picture = window.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    // Black at alpha 40 of 255 darkens the window by about 16 percent. It has to come before the
    // sheet is drawn, or the sheet would be dimmed too.
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    // A sheet 480 wide on a window 1280 wide starts at (1280 - 480) / 2 = 400.
    const QPoint origin((picture.width() - sheet.width()) / 2, top);
    painter.drawImage(origin, sheet);
    painter.setPen(QColor(0, 0, 0, 70));
    // The outline lies just outside the sheet on all four sides. For a sheet covering columns 400
    // to 879 the rectangle starts at 399 and is 481 wide, and drawRect puts its right edge at 399
    // + 481 = 880.
    painter.drawRect(QRect(origin, sheet.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

// Answers the editor's link and image commands by running the sheets on that same editor. Without
// it as the editor's delegate, performCommand in the tests below would have no sheet to open.
class SheetsDelegate final : public NVLEditorHTMLTextViewDelegate {
public:
    SheetsDelegate(const EditorServices& services, NVLEditorHTMLTextView* editor) : sheets(services), m_editor(editor)
    {
    }
    bool implements(Method method) const override
    {
        // Only the two methods overridden here are claimed; a further override has to be added to
        // this test as well.
        return method == Method::InsertLink || method == Method::InsertImage;
    }
    void editorHTMLTextViewInsertLink(QWidget*, const NVLHTMLTag* existing, const QString& valueString) override
    {
        // The Markdown mode is read from the editor at the moment of the command, not when the
        // delegate is made.
        sheets.insertLink(m_editor, existing, valueString, m_editor->useMarkdown());
    }
    void editorHTMLTextViewInsertImage(QWidget*, const NVLHTMLTag* existing) override
    {
        sheets.insertImage(m_editor, existing, m_editor->useMarkdown());
    }
    // Public, so that the tests can reach the link and image controllers of the sheet just opened.
    DescriptionSheets sheets;

private:
    // Not owned: the editor belongs to the window, so the delegate has to go before the window
    // does.
    NVLEditorHTMLTextView* m_editor;
};

// The tests find their selections by searching this string for the link and the image, then use
// the offsets in the editor. The first "<a href", "</a>" and "<img" must therefore stay the ones
// to be edited.
const QString Description =
    QStringLiteral("<p class=\"intro\">The harbour opens at <strong>six</strong> in the morning.</p>\n"
                   "<p>Ferries leave from <a href=\"https://harbour.example/ferries\" title=\"Timetable\">pier two</a>"
                   " every hour;<br/>the last one at ten.</p>\n"
                   "<img src=\"https://harbour.example/pier.jpg\" alt=\"Pier two at dawn\" width=\"640\"/>\n");

} // namespace

// One window is set up for the whole run and shared by the link sheet, the image sheet and the
// menu; the spelling test makes its own editor. Each sheet test cancels its sheet, so the next one
// finds the same text.
class TestEditorScreenshots final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

    QDir m_folder;
    QMainWindow* m_window = nullptr;
    NVLEditorHTMLTextView* m_editor = nullptr;
    QToolBar* m_toolbar = nullptr;
    NVLInsertLinkToolbarViewController* m_insertLink = nullptr;
    std::unique_ptr<SheetsDelegate> m_delegate;

    // The checks return from this helper only. A flat picture is recorded as a failure and not
    // written, but the calling test goes on with its next step.
    void save(const QImage& image, const QString& name)
    {
        QVERIFY2(!isFlat(image), qPrintable(name));
        QVERIFY(image.save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

    // Takes the picture of an open sheet over its window. It can be called again on the same sheet
    // after the options have opened, because the size is worked out anew each time.
    void saveSheet(QDialog* sheet, const QString& name)
    {
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->isVisible(); }));
        sheet->adjustSize();
        // Lets the resize and the layout it causes take effect before the sheet is grabbed.
        QCoreApplication::processEvents();
        // bottom() is the toolbar's last row, not the row after it: a toolbar 60 high at the top
        // ends at 59, so the sheet starts at 60.
        save(sheetOnWindow(m_window->grab().toImage(), sheet->grab().toImage(), m_toolbar->geometry().bottom() + 1),
             name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before the widgets are made, so that they are built and measured in this style.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_folder.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // Making "." creates the folder itself with its missing parents; an existing folder also
        // counts as success.
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        m_window = new QMainWindow;
        m_window->setWindowTitle(QStringLiteral("Harbour Notes – Ferries"));
        m_editor = new NVLEditorHTMLTextView(m_services.services());
        m_editor->setShowSyntaxColoring(true);
        m_editor->setPlainText(Description);
        m_window->setCentralWidget(m_editor);
        m_delegate = std::make_unique<SheetsDelegate>(m_services.services(), m_editor);
        // The editor gets a plain pointer; m_delegate keeps the object alive.
        m_editor->setEditorDelegate(m_delegate.get());
        m_toolbar = m_window->addToolBar(QStringLiteral("Item"));
        m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        m_insertLink = new NVLInsertLinkToolbarViewController(nvl::UserDefaults::standardUserDefaults(), m_window);
        m_toolbar->addWidget(m_insertLink->view());
        m_toolbar->addWidget(
            (new NVLInsertImageToolbarViewController(nvl::UserDefaults::standardUserDefaults(), m_window))->view());
        m_window->setGeometry(0, 0, Width, Height);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_editor->setFocus();
        // The commands and the toolbar controls are meant for a focused editor, so the tests start
        // only once the focus has arrived.
        QVERIFY(QTest::qWaitFor([this] { return m_editor->hasFocus(); }));
    }

    void cleanupTestCase()
    {
        // The delegate holds a pointer to the editor, which is destroyed along with the window on
        // the next line, so it goes first.
        m_delegate.reset();
        delete m_window;
        // The menu test writes its links to the standard defaults, which outlast the window.
        NVLHTMLTag::clearRecentLinkTags(nvl::UserDefaults::standardUserDefaults());
    }

    void linkSheet()
    {
        // "pier two" selected: the sheet edits its link.
        QTextCursor cursor = m_editor->textCursor();
        // An offset in the string is also a position in the document, since each line break takes
        // one place in both.
        const int start = int(Description.indexOf(QStringLiteral("<a href")));
        cursor.setPosition(start);
        // Adding 4, the length of "</a>", takes the closing tag into the selection, so the sheet
        // is given the whole link element.
        cursor.setPosition(int(Description.indexOf(QStringLiteral("</a>")) + 4), QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
        m_editor->performCommand({QStringLiteral("insertLink")});
        NVLHTMLLinkWindowController* sheet = m_delegate->sheets.linkController();
        QVERIFY(sheet != nullptr && sheet->window() != nullptr);
        saveSheet(sheet->window(), QStringLiteral("link-sheet"));
        sheet->toggleOptions();
        // The options need not be open as soon as toggleOptions returns, so the test waits before
        // filling them in.
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->isOptionsVisible(); }));
        sheet->relField()->setText(QStringLiteral("noopener"));
        saveSheet(sheet->window(), QStringLiteral("link-sheet-options"));
        // Closed again because the sheets keep the options' state for their next showing.
        sheet->toggleOptions();
        QVERIFY(QTest::qWaitFor([sheet] { return !sheet->isOptionsVisible(); }));
        // Cancelling leaves the text untouched; imageSheet relies on that, as its offsets come
        // from Description and not from the editor.
        sheet->cancelOperation();
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->window() == nullptr; }));
    }

    void imageSheet()
    {
        QTextCursor cursor = m_editor->textCursor();
        const int start = int(Description.indexOf(QStringLiteral("<img")));
        cursor.setPosition(start);
        // The search for "/>" starts at the image, because the "<br/>" earlier in the text would
        // otherwise match first. Adding 2 takes in the "/>" itself.
        cursor.setPosition(int(Description.indexOf(QStringLiteral("/>"), start) + 2), QTextCursor::KeepAnchor);
        m_editor->setTextCursor(cursor);
        m_editor->performCommand({QStringLiteral("insertImage")});
        NVLHTMLImageWindowController* sheet = m_delegate->sheets.imageController();
        QVERIFY(sheet != nullptr && sheet->window() != nullptr);
        saveSheet(sheet->window(), QStringLiteral("image-sheet"));
        sheet->toggleOptions();
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->isOptionsVisible(); }));
        sheet->heightField()->setValue(427);
        sheet->floatControl()->button(1)->setChecked(true);
        sheet->titleField()->setText(QStringLiteral("The ferry pier"));
        saveSheet(sheet->window(), QStringLiteral("image-sheet-options"));
        sheet->cancelOperation();
        QVERIFY(QTest::qWaitFor([sheet] { return sheet->window() == nullptr; }));
    }

    void insertLinkMenu()
    {
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        // Three different kinds of entry: the first has a title, the map has no title and an image
        // as its content, and the last has no title but plain text.
        const QList<std::pair<QString, QString>> links{
            {QStringLiteral("https://harbour.example/ferries"), QStringLiteral("Timetable")},
            {QStringLiteral("https://harbour.example/map"), QString()},
            {QStringLiteral("https://tides.example/today"), QString()}};
        for (const auto& [href, title] : links) {
            NVLHTMLTag tag = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
            tag.setAttribute(QStringLiteral("href"), href);
            if (!title.isEmpty()) {
                tag.setAttribute(QStringLiteral("title"), title);
            }
            tag.setValue(href.endsWith(QLatin1String("map"))
                             ? QStringLiteral("<img src=\"https://harbour.example/map.png\" alt=\"Harbour map\"/>")
                             : QStringLiteral("Tides today"));
            // The newest link goes to the front, so the menu lists these in reverse order, with
            // the tides link on top.
            NVLHTMLTag::addRecentLinkTag(tag, defaults);
        }
        QMenu* menu = m_insertLink->recentsMenu();
        // The same corner, below the control, is needed twice: in window coordinates for painting
        // into the picture and in global coordinates for the popup.
        const QPoint below = m_insertLink->view()->mapTo(m_window, QPoint(0, m_insertLink->view()->height()));
        menu->popup(m_insertLink->view()->mapToGlobal(QPoint(0, m_insertLink->view()->height())));
        QVERIFY(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        QCoreApplication::processEvents();
        QImage picture = m_window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&picture);
        // The popup is a window of its own and is not part of the main window's grab, so its
        // picture is painted in at the place where it opened.
        painter.drawImage(below, menu->grab().toImage());
        // Painting has to be finished before the image is checked and saved.
        painter.end();
        save(picture, QStringLiteral("insert-link-menu"));
        menu->hide();
    }

    void sourceEditorSpelling()
    {
        // A separate top-level editor, so neither its text nor its spelling switch touches the
        // shared one.
        NVLEditorHTMLTextView editor(m_services.services());
        editor.resize(Width, Height);
        editor.setShowSyntaxColoring(true);
        // The misspellings are spread over running text, a link's title, an image's alternative
        // text and an address, so the picture shows how each is treated.
        editor.setPlainText(QStringLiteral(
            "<p>The harbuor opens at <strong>six</strong> in the mornign.</p>\n"
            "<p>Ferries leave from <a href=\"https://harbour.example/ferys\" title=\"Timetabel\">pier twoo</a>"
            " every hour.</p>\n<img src=\"https://harbour.example/pier.jpg\" alt=\"Peir at dawn\"/>\n"));
        editor.textChecking()->setOn(TextCheckingSwitches::Switch::ContinuousSpellChecking, true);
        // Confirms that the switch reached the highlighter before a picture is taken of it.
        QVERIFY(editor.syntaxHighlighter()->checksSpelling());
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        save(editor.grab().toImage(), QStringLiteral("source-editor-spelling"));
    }
};

QTEST_MAIN(TestEditorScreenshots)
#include "tst_editorscreenshots.moc"
