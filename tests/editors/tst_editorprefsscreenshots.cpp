// Pictures of the Editor pane (light, dark, with its reset question) and of the rich-text
// editor's link and image popovers for a reviewer, into the screenshot folder
// (build/<preset>/screenshots), offscreen, Fusion style, 1280×800. The popovers open below a
// plain rectangle of the window, as the rich editor opens them below a link or an image.
#include "TestEditorServices.h"
#include "editors/NVLEditorPreferencesController.h"
#include "editors/NVLEditorRichTextImagePopoverController.h"
#include "editors/NVLEditorRichTextLinkPopoverController.h"
#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QStyleFactory>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The size of each window made here; the place of the reset question is computed from the width.
constexpr int Width = 1280;
constexpr int Height = 800;

// Tells whether a picture is a single colour, the sign that nothing was drawn. It compares every
// fifth pixel in both directions with the top left one, 256 × 160 = 40960 samples for a full
// window, so a detail lying wholly between the samples goes unnoticed. The image must not be
// empty.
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

// Sets each role for all colour groups at once, so disabled controls get the same colours as
// active ones. AlternateBase takes the window colour, which is a little lighter than the base.
QPalette darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor base(0x1e, 0x1e, 0x20);
    const QColor text(0xee, 0xee, 0xec);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    return palette;
}

// A picture drawn onto the window's at its place (a popup or a question has a window of its own).
QImage withChild(const QImage& window, const QImage& child, const QPoint& origin, bool dim)
{
    // Works on a converted copy, so the caller's image stays as it was.
    QImage picture = window.convertToFormat(QImage::Format_ARGB32);
    QPainter painter(&picture);
    // The shade goes on before the child is drawn, so it darkens only the window: black at 40 of
    // 255 turns white into about 215.
    if (dim) {
        painter.fillRect(picture.rect(), QColor(0, 0, 0, 40));
    }
    painter.drawImage(origin, child);
    painter.setPen(QColor(0, 0, 0, 70));
    // A one-pixel pen draws the right and bottom edges one pixel beyond the rectangle's size. For
    // a child 200 wide at x = 100 the lines fall on 99 and 300, just outside its pixels 100 to
    // 299.
    painter.drawRect(QRect(origin, child.size()).adjusted(-1, -1, 0, 0));
    return picture;
}

} // namespace

// The three pane tests share one window, built in initTestCase(), so each must leave it as it
// found it. The popover tests build and delete windows of their own.
class TestEditorPreferencesScreenshots final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

    QDir m_folder;
    // Owned here and deleted in cleanupTestCase(); the pane is its child and goes with it, while
    // the services it was given still exist.
    QWidget* m_window = nullptr;
    NVLEditorPreferencesController* m_pane = nullptr;

    // Refuses a blank picture before writing the PNG. A failure returns from this function only,
    // so the calling test still closes its popover or question and restores what it changed.
    void save(const QImage& image, const QString& name)
    {
        QVERIFY2(!isFlat(image), qPrintable(name));
        QVERIFY(image.save(m_folder.filePath(name + QStringLiteral(".png"))));
    }

    // The window has no parent, so the caller has to delete it.
    QWidget* makeWindow()
    {
        auto* window = new QWidget;
        window->setGeometry(0, 0, Width, Height);
        return window;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Chosen before any widget exists, so every picture is drawn in the same style whatever
        // the desktop uses.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        m_folder.setPath(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
        // Creates the folder itself, with any missing parents, since saving an image does not
        // create folders.
        QVERIFY(m_folder.mkpath(QStringLiteral(".")));
        nvl::UserDefaults& defaults = nvl::UserDefaults::standardUserDefaults();
        // The defaults are in place before the pane is constructed below, so it starts from known
        // fonts, sizes and choices.
        defaults.registerDefaults({{QStringLiteral("NVLEditRichTextFontName"), QStringLiteral("DejaVu Serif")},
                                   {QStringLiteral("NVLEditRichTextFontSize"), 14.0},
                                   {QStringLiteral("NVLEditFontName"), QStringLiteral("DejaVu Sans Mono")},
                                   {QStringLiteral("NVLEditFontSizeName"), 12.0},
                                   {QStringLiteral("NVLHTMLPreferredBoldTag"), 1},
                                   {QStringLiteral("NVLHTMLPreferredItalicTag"), 1},
                                   {QStringLiteral("NVLEditorTextFieldAutocompletes"), true},
                                   {QStringLiteral("NVLItemWindowAutomaticallyConstrainMarginsInFullScreen"), true},
                                   {QStringLiteral("NVLFeedItemAutomaticPublicationDate"), true},
                                   {QStringLiteral("NVLMarkdownPreferredBullet"), QStringLiteral("*")},
                                   {QStringLiteral("NVLMarkdownPreferredStrong"), QStringLiteral("**")},
                                   {QStringLiteral("NVLMarkdownPreferredEmphasis"), QStringLiteral("_")},
                                   {QStringLiteral("NVLMarkdownPreferredHardReturn"), QStringLiteral("***")}});
        // Set as a value rather than registered as a default, and therefore removed again in
        // cleanupTestCase().
        defaults.setValue(QStringLiteral("NVLEditorDefaultLinkTarget"), QStringLiteral("_blank"));

        // The pane as the preferences window will hold it: its title above, centred.
        m_window = makeWindow();
        m_window->setWindowTitle(QStringLiteral("Editor"));
        auto* row = new QHBoxLayout(m_window);
        m_pane = new NVLEditorPreferencesController(m_services.services(), m_window);
        // With equal stretches on both sides the pane stays centred: (1280 - 640) / 2 = 320 pixels
        // on the left and right.
        m_pane->setFixedWidth(640);
        row->addStretch(1);
        row->addWidget(m_pane);
        row->addStretch(1);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase()
    {
        delete m_window;
        nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLEditorDefaultLinkTarget"));
    }

    void editorPreferences()
    {
        // Lets pending layout and paint events run before the picture is taken.
        QCoreApplication::processEvents();
        save(m_window->grab().toImage(), QStringLiteral("editor-preferences"));
    }

    // Pictures the reset question over the dimmed pane. reset() returns the box without waiting
    // for an answer, so the test can wait for it to appear and grab it.
    void editorPreferencesResetSheet()
    {
        QMessageBox* box = m_pane->reset();
        QVERIFY(QTest::qWaitFor([box] { return box->isVisible(); }));
        box->adjustSize();
        QCoreApplication::processEvents();
        // The box is a separate window, so grabbing the main one does not include it. It is placed
        // at the top and centred: a box 400 wide would start at (1280 - 400) / 2 = 440.
        save(withChild(m_window->grab().toImage(), box->grab().toImage(), QPoint((Width - box->width()) / 2, 0), true),
             QStringLiteral("editor-preferences-reset-sheet"));
        // Closes the question by rejecting it, so it is gone before the next test pictures the
        // same pane.
        box->reject();
    }

    void editorPreferencesDark()
    {
        // The palette belongs to the whole application and is kept, so that later tests are drawn
        // in light colours again.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(darkPalette());
        // The pane follows the palette through events, so the picture has to wait until it reports
        // the dark appearance.
        QVERIFY(QTest::qWaitFor([this] { return m_pane->editorAppearance() == NVLEditorTheme::Appearance::Dark; }));
        QCoreApplication::processEvents();
        save(m_window->grab().toImage(), QStringLiteral("editor-preferences-dark"));
        QApplication::setPalette(light);
    }

    void linkPopover()
    {
        QWidget* window = makeWindow();
        auto* column = new QVBoxLayout(window);
        auto* text = new QTextEdit(window);
        text->setFrameShape(QFrame::NoFrame);
        column->addWidget(text);
        QTextCursor cursor(text->document());
        QTextCharFormat plain;
        plain.setFont(QFont(QStringLiteral("DejaVu Serif"), 14));
        cursor.insertText(QStringLiteral("The ferry timetable changes on Monday; the "), plain);
        // The positions around the insertion mark the link in the document: 43 characters precede
        // it and it has 13, so it runs from 43 to 56.
        const int linkStart = cursor.position();
        // Starts from the plain format, so the link keeps the font of the text around it.
        QTextCharFormat link = plain;
        link.setAnchor(true);
        link.setAnchorHref(QStringLiteral("https://harbour.example.com/timetable"));
        link.setForeground(window->palette().color(QPalette::Link));
        link.setFontUnderline(true);
        cursor.insertText(QStringLiteral("new timetable"), link);
        const int linkEnd = cursor.position();
        cursor.insertText(QStringLiteral(" lists every crossing."), plain);
        window->show();
        // The cursor rectangles below depend on the final layout, so the window must be shown
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTextCursor start(text->document());
        start.setPosition(linkStart);
        QTextCursor end(text->document());
        end.setPosition(linkEnd);
        // Joins the rectangles of the cursor before and after the link. This covers the link
        // because both ends lie on the same line.
        const QRect anchor = text->cursorRect(start).united(text->cursorRect(end));
        auto* popover = new NVLEditorRichTextLinkPopoverController(text);
        popover->setDisplayURLString(QStringLiteral("https://harbour.example.com/timetable"));
        // cursorRect() is relative to the viewport and not to the text edit, so the viewport does
        // the mapping to the global coordinates used here.
        popover->showRelativeToRect(QRect(text->viewport()->mapToGlobal(anchor.topLeft()), anchor.size()));
        QCoreApplication::processEvents();
        // The popover's position is global; it is mapped back to the window to find its place in
        // the picture.
        save(withChild(window->grab().toImage(), popover->grab().toImage(), window->mapFromGlobal(popover->pos()),
                       false),
             QStringLiteral("link-popover"));
        popover->close();
        delete window;
    }

    void imagePopover()
    {
        QWidget* window = makeWindow();
        auto* picture = new QLabel(window);
        // A new QImage has undefined pixels; the gradient below covers all of them.
        QImage cover(240, 160, QImage::Format_RGB32);
        QPainter painter(&cover);
        QLinearGradient sky(0, 0, 0, 160);
        sky.setColorAt(0, QColor(0x5b, 0x9b, 0xd5));
        sky.setColorAt(1, QColor(0x1f, 0x4e, 0x79));
        painter.fillRect(cover.rect(), sky);
        // A green strip over the lowest quarter, rows 120 to 159.
        painter.fillRect(QRect(0, 120, 240, 40), QColor(0x2e, 0x5c, 0x3a));
        painter.setBrush(QColor(0xf4, 0xc4, 0x30));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPoint(180, 40), 18, 18);
        // Painting has to be finished before the image is turned into a pixmap.
        painter.end();
        picture->setPixmap(QPixmap::fromImage(cover));
        // Placed by hand, without a layout, at exactly the image's size, so the label's geometry
        // is also the picture's.
        picture->setGeometry(80, 60, 240, 160);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        auto* popover = new NVLEditorRichTextImagePopoverController(window);
        popover->setDisplayURLString(QStringLiteral("https://harbour.example.com/images/ferry-at-dusk.jpg"));
        popover->setHasLink(true);
        // The label's geometry is relative to its parent, so here the window maps it, not the
        // label.
        popover->showRelativeToRect(QRect(window->mapToGlobal(picture->geometry().topLeft()), picture->size()));
        QCoreApplication::processEvents();
        save(withChild(window->grab().toImage(), popover->grab().toImage(), window->mapFromGlobal(popover->pos()),
                       false),
             QStringLiteral("image-popover"));
        popover->close();
        delete window;
    }
};

// Creates a full QApplication, which the widgets need.
QTEST_MAIN(TestEditorPreferencesScreenshots)
#include "tst_editorprefsscreenshots.moc"
