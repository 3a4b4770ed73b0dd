/*
 * Drives the real application through simulated mouse and keyboard input and checks both what the
 * item window shows and what ends up in the item's stored HTML. A typical test opens an item
 * through openWithDescription(), finds controls with named(), places the caret with pointAt() and
 * after(), and finishes with saveWithKeys() before it compares the description or summary. The
 * launcher, delegate, item and window are members shared by these helpers, so each test has to
 * open its item before it touches them, and cleanup() closes the window and quits the application
 * before the next one starts.
 */
#include "ApplicationLauncher.h"
#include "FolderPublishing.h"
#include "ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "editors/NVLEditorPodcastSummaryTextView.h"
#include "editors/NVLEditorRichTextView.h"
#include "editorscore/NVLHTMLTag.h"
#include "feedsettings/publishing/NVLHTMLUploadWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/foundation/UserDefaults.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

// The Rich Text description of an item window as a person edits it in the running application:
// clicked into, typed into and saved with the keys.
class RichTextWindowTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and after each data row, also when a check
    // failed halfway, so every row begins with a newly launched application.
    void cleanup();
    // Qt Test runs a slot ending in _data first to fill a table, then runs the slot of the same
    // name once per row, with QFETCH reading that row's columns.
    void typingAfterALinkNeverExtendsIt_data();
    void typingAfterALinkNeverExtendsIt();
    void floatedPictureFromTheSheetAndTheRecentsShowsFloated();
    void widePictureIsShownScaledToTheColumn_data();
    void widePictureIsShownScaledToTheColumn();
    void findSearchesTheRichDescription();
    void summaryContextMenuFromTheMouse();
    void summaryUnderlinesMisspeltWordsAsTyped();
    void noItalicIsTypedInAHeading();
    void emptyLineBeforeAListIsKept();
    void pasteLinkFromTheEditMenu();
    void recentLinkFromTheInsertLinkMenu();
    void filesDroppedOrChosenAreUploadedAndInserted_data();
    void filesDroppedOrChosenAreUploadedAndInserted();

private:
    // The visible widget of the kind with the accessible name (or a button's title) in the window or
    // its sheets.
    template <class T>
    static T* named(QWidget* window, const QString& name)
    {
        // Stays null when nothing matches before qWaitFor's default timeout of five seconds runs
        // out. The polling lets a caller ask for a control of a sheet that is still opening.
        T* found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                // The window or a sheet of it.
                QWidget* owner = top;
                // Climbs from a top-level widget through its parents until one lies in the wanted
                // window. The window itself matches at once; a sheet is its own window, so its
                // first step goes to the parent it was opened on. Reaching null means the widget
                // belongs elsewhere.
                while (owner != nullptr && owner->window() != window) {
                    owner = owner->parentWidget();
                }
                if (owner == nullptr || !top->isVisible()) {
                    continue;
                }
                for (T* widget : top->findChildren<T*>()) {
                    const auto* button = qobject_cast<const QAbstractButton*>(widget);
                    // The ampersand that marks a mnemonic is taken out before comparing, so a
                    // button titled "&Insert" is found as "Insert".
                    const bool titled = button != nullptr && button->text().remove(u'&') == name;
                    // Hidden widgets are passed over, so a control in a collapsed or closed part
                    // counts as absent until it is shown, and the wait goes on for it.
                    if (widget->isVisible() && (widget->accessibleName() == name || titled)) {
                        found = widget;
                        return true;
                    }
                }
            }
            return false;
        });
        return found;
    }
    // The floating side Qt lays the picture at the position out on.
    static QTextFrameFormat::Position floatOfPictureAt(const QTextDocument* document, int position)
    {
        // Walks the fragments of the block because the position has to be matched to the one that
        // contains it. A picture that has no text object, or a position that no fragment covers,
        // is reported as InFlow, which means not floated.
        const QTextBlock block = document->findBlock(position);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().contains(position)) {
                // A cursor's format has no object index: the fragment's has.
                const QTextObject* object = document->object(it.fragment().charFormat().objectIndex());
                return object != nullptr ? object->format().toFrameFormat().position() : QTextFrameFormat::InFlow;
            }
        }
        return QTextFrameFormat::InFlow;
    }
    // The positions of the picture characters, in text order.
    static QList<int> picturePositions(const QTextDocument* document)
    {
        QList<int> positions;
        // Qt stores each inline object as one U+FFFC character, so scanning for it finds floated
        // and unfloated pictures alike. The positions can be handed straight to a cursor or to
        // floatOfPictureAt().
        for (int index = 0; index < document->characterCount(); ++index) {
            if (document->characterAt(index) == QChar::ObjectReplacementCharacter) {
                positions.append(index);
            }
        }
        return positions;
    }
    // The first item of the three-item feed, with the description, in a Rich Text window opened
    // with Return; its rich view.
    NVLEditorRichTextView* openWithDescription(const QString& html,
                                               const QString& fixture = QStringLiteral("three-items.xml"))
    {
        // Launch, import, item setup, library save and window opening have to run in this order,
        // as each step uses the result of the one before. Any step that fails returns null, which
        // the callers check before they do anything else.
        m_delegate = m_launcher.launch();
        if (!m_delegate) {
            return nullptr;
        }
        NVLLibraryController* library = m_delegate->libraryController();
        library->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/") + fixture)});
        if (!library->selectedFeed()) {
            return nullptr;
        }
        m_item = library->selectedFeed()->items().first();
        // The description, and the summary below, are set on the item before its window opens, so
        // the editor starts out with them and nothing in the window counts as edited yet.
        m_item->setDescriptionText(html);
        // A summary is set just where a test asked for one and the item has podcast attributes;
        // with the default fixture argument the tests leave m_summary empty.
        if (m_summary && m_item->podcastAttributes()) {
            m_item->podcastAttributes()->setSummary(*m_summary);
        }
        library->selectedFeed()->settings()->setItemEditingMode(3);
        if (!m_exportFolder.isEmpty()) {
            exportFeedToFolder(library->selectedFeed(), m_exportFolder,
                               QUrl(QStringLiteral("http://127.0.0.1:9/site/")));
        }
        if (!m_launcher.currentManager().saveLibrary()) {
            return nullptr;
        }
        // The item is selected first because Return is sent to the list as a whole and acts on
        // what is selected there.
        library->itemsController()->selectItems({m_item});
        auto* list = library->findChild<QListView*>(QStringLiteral("itemsList"));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        // With false as the second argument the lookup can come back empty, which
        // emptyLineBeforeAListIsKept() uses to see that a window has closed. Here an empty result
        // means that Return opened nothing.
        m_window = m_delegate->itemWindowManager()->windowControllerForItem(m_item, false);
        if (!m_window || !QTest::qWaitForWindowExposed(m_window)) {
            return nullptr;
        }
        // Qt reports hasFocus() as true just in the active window, so the focus checks in the
        // tests depend on this wait.
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window)) {
            return nullptr;
        }
        // Gives null when the description editor is of another kind than the rich view, so a
        // window opened in a different mode fails the caller's check on the editor.
        return qobject_cast<NVLEditorRichTextView*>(ItemWindowInput::descriptionEditor(m_window));
    }
    // Where a click puts the caret at the position: just right of the caret's place there.
    static QPoint pointAt(NVLEditorRichTextView* editor, int position)
    {
        QTextCursor at(editor->document());
        at.setPosition(position);
        // cursorRect() answers in viewport coordinates, so the point has to be used with a click
        // on editor->viewport(). Callers shift it: a few pixels to the right at a line's end lands
        // in the empty space behind the text, two pixels to the left stays on the near half of the
        // character before the caret.
        const QRect caret = editor->cursorRect(at);
        return QPoint(caret.right() + 1, caret.center().y());
    }
    // The position right after the text's first occurrence.
    static int after(NVLEditorRichTextView* editor, const QString& text)
    {
        // In "Tables for the tide at noon." the text "the tide" starts at 11 and is 8 long, so the
        // result is 19. Indexes into toPlainText() serve as cursor positions because a paragraph
        // break is one character in both. Text that is not there gives -1.
        const int found = int(editor->document()->toPlainText().indexOf(text));
        return found < 0 ? -1 : found + int(text.size());
    }
    // Ctrl+S where the focus is; the window no longer edited.
    bool saveWithKeys()
    {
        // A sheet or a menu used earlier in the test may have taken the activation, so the window
        // is made active again before the shortcut is sent.
        m_window->activateWindow();
        if (!QTest::qWaitForWindowActive(m_window)) {
            return false;
        }
        // The key goes to the widget that has the focus, as it would from a keyboard, and to the
        // window itself when no child holds it.
        QWidget* target = m_window->focusWidget() ? m_window->focusWidget() : m_window;
        QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
        // A window without edits passes at once, so a true result alone does not show that
        // anything was written. That is why each caller goes on to compare the text stored in the
        // item.
        const bool saved = QTest::qWaitFor([this] { return !m_window->isWindowModified(); });
        if (!saved) {
            // The alerts raised on the way are printed because a save that stopped at a question
            // would otherwise show up as nothing more than a timeout.
            for (const auto& alert : m_launcher.interaction().alertsShown) {
                qWarning() << "Not saved; asked" << alert.name << alert.message;
            }
        }
        return saved;
    }

    // Declared before the delegate, so it is destroyed after it: members go in reverse order, and
    // the delegate comes from this launcher's launch().
    ApplicationLauncher m_launcher;
    std::unique_ptr<NVLAppDelegate> m_delegate;
    // Set anew by each openWithDescription() and not deleted here, so read it after a successful
    // open in the same test.
    NVLFeedItem* m_item = nullptr;
    // The folder the next opened item's feed publishes to, when set; its web address is on the
    // loopback, where nothing answers, so that loading the inserted picture never leaves the machine.
    QString m_exportFolder;
    // The episode summary the next opened item gets.
    std::optional<QString> m_summary;
    // Not owned here. cleanup() closes the window this points at, so a test that closes and
    // reopens a window has to store the new one here.
    NVLItemWindowController* m_window = nullptr;
};

void RichTextWindowTest::cleanup()
{
    if (m_delegate) {
        if (m_window) {
            // What a failed step left unsaved goes.
            m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
            // The close may ask whether to save, so the answer above has to be in place before it.
            // The wait for zero windows then makes sure the application quits with none still
            // closing.
            m_window->performClose();
            QTRY_COMPARE(m_delegate->itemWindowManager()->numberOfWindows(), 0);
        }
        // Quitting needs the delegate alive; it is released on the next line, after the launcher
        // has finished with it.
        QVERIFY(m_launcher.quit(*m_delegate));
        m_delegate.reset();
    }
    m_window = nullptr;
    m_summary.reset();
    // The launcher lives as long as the test object, so an answer left in it would carry over into
    // the next test and silently settle an alert there.
    m_launcher.interaction().alertAnswers.clear();
}

void RichTextWindowTest::typingAfterALinkNeverExtendsIt_data()
{
    // The column named way selects how the caret reaches the end of the link. The stored column
    // holds the closing tag between the link text and the typed words, so text that slipped into
    // the link, as in "jump to 1:23 Bye.</a>", does not match.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("stored");
    const QString ending =
        QStringLiteral("<p>Chapters: <a href=\"https://example.com/t\">jump to 1:23</a></p>\n<p>Next</p>");
    const QString inside =
        QStringLiteral("<p>See <a href=\"https://example.com/t\">jump to 1:23</a> later.</p>\n<p>Next</p>");
    QTest::newRow("click after a link that ends its paragraph")
        << ending << QStringLiteral("click") << QStringLiteral("jump to 1:23</a> Bye.</p>");
    QTest::newRow("End in its paragraph")
        << ending << QStringLiteral("end") << QStringLiteral("jump to 1:23</a> Bye.</p>");
    QTest::newRow("arrows to its end inside a line")
        << inside << QStringLiteral("arrows") << QStringLiteral("jump to 1:23</a> Bye. later.</p>");
}

void RichTextWindowTest::typingAfterALinkNeverExtendsIt()
{
    QFETCH(QString, html);
    QFETCH(QString, way);
    QFETCH(QString, stored);
    NVLEditorRichTextView* editor = openWithDescription(html);
    QVERIFY(editor);
    QWidget* viewport = editor->viewport();
    // In the ending text "Chapters: " is 10 characters and the link 12, so this is 22. In the
    // inside text "See " is 4, which makes it 16.
    const int linkEnd = after(editor, QStringLiteral("jump to 1:23"));
    // A click on the link itself opens its popover: the caret gets there from the text around it.
    if (way == QLatin1String("click")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, pointAt(editor, linkEnd) + QPoint(6, 0));
    } else if (way == QLatin1String("end")) {
        // Clicks well inside the plain word before the link, so that End and not the mouse carries
        // the caret over the link to its end.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, pointAt(editor, 3));
        QTest::keyClick(editor, Qt::Key_End);
    } else if (way == QLatin1String("arrows")) {
        QTest::mouseClick(viewport, Qt::LeftButton, {}, pointAt(editor, linkEnd + 3));
        // The click was at 19, three characters behind the link, so three steps to the left bring
        // the caret to 16, which is the link's end, coming from the outside.
        for (int step = 0; step < 3; ++step) {
            QTest::keyClick(editor, Qt::Key_Left);
        }
    }
    // Proves that the caret stands exactly on the boundary before anything is typed; anywhere else
    // the typed text would not test the link's edge.
    QCOMPARE(editor->textCursor().position(), linkEnd);
    QTest::keyClicks(editor, QStringLiteral(" Bye."));
    QVERIFY(saveWithKeys());
    QVERIFY2(m_item->descriptionText().contains(stored), qPrintable(m_item->descriptionText()));
}

// | where                                  | typed / chosen                     | shown                     |
// | toolbar ▸ Insert Image ▸ sheet           | URL of a picture, Float Right      | the picture floats right |
// | toolbar ▸ Insert Image's menu ▸ recent   | the same picture again             | floats right too          |
void RichTextWindowTest::floatedPictureFromTheSheetAndTheRecentsShowsFloated()
{
    // Has to live until the end of the test: the editor loads the picture by its file URL, and the
    // folder is deleted when this object goes out of scope.
    QTemporaryDir folder;
    QImage picture(60, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString file = folder.filePath(QStringLiteral("harbour.png"));
    QVERIFY(picture.save(file));
    NVLEditorRichTextView* editor = openWithDescription(QStringLiteral("<p>Tides and wind.</p>"));
    QVERIFY(editor);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, 5));

    auto* insert = named<QToolButton>(m_window, QStringLiteral("Insert Image"));
    QVERIFY(insert);
    // The point is half the height from the left edge, which keeps the click on the button's main
    // part. The second half of the test clicks 3 pixels from the right edge to reach the menu
    // arrow.
    QTest::mouseClick(insert, Qt::LeftButton, {}, QPoint(insert->height() / 2, insert->height() / 2));
    auto* url = named<QPlainTextEdit>(m_window, QStringLiteral("Image URL"));
    QVERIFY(url);
    QTest::keyClicks(url, QUrl::fromLocalFile(file).toString());
    auto* alt = named<QPlainTextEdit>(m_window, QStringLiteral("Alternative Text"));
    QVERIFY(alt);
    QTest::mouseClick(alt->viewport(), Qt::LeftButton);
    QTest::keyClicks(alt, QStringLiteral("The harbour"));
    auto* options = named<QAbstractButton>(m_window, QStringLiteral("Options"));
    QVERIFY(options);
    // The button toggles the section, so it is clicked just when the section is closed. If it is
    // already open, a click would hide the Float Right button needed next.
    if (options->accessibleDescription() != QLatin1String("Shown")) {
        QTest::mouseClick(options, Qt::LeftButton);
        QTRY_COMPARE(options->accessibleDescription(), QStringLiteral("Shown"));
    }
    auto* right = named<QToolButton>(m_window, QStringLiteral("Float Right"));
    QVERIFY(right);
    QTest::mouseClick(right, Qt::LeftButton);
    QTest::mouseClick(named<QPushButton>(m_window, QStringLiteral("Insert")), Qt::LeftButton);
    QTRY_COMPARE(picturePositions(editor->document()).size(), 1);
    QCOMPARE(floatOfPictureAt(editor->document(), picturePositions(editor->document()).first()),
             QTextFrameFormat::FloatRight);

    // The recent image from the button's menu, at the text's end.
    editor->setFocus();
    // Ctrl+End puts the caret behind the first picture, so the picture from the menu comes second
    // in text order and is the last entry of picturePositions().
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
    QMenu* recents = insert->menu();
    // Has to be armed before the click on the arrow, because a tool button's menu runs its own
    // event loop and the click does not return until the menu is closed. The timer fires inside
    // that loop and picks the entry, which closes it.
    QTimer::singleShot(0, recents, [recents] {
        QVERIFY(QTest::qWaitForWindowExposed(recents));
        const QList<QAction*> entries = recents->actions();
        QVERIFY(!entries.isEmpty() && entries.first()->isEnabled());
        QTest::mouseClick(recents, Qt::LeftButton, {}, recents->actionGeometry(entries.first()).center());
    });
    QTest::mouseClick(insert, Qt::LeftButton, {}, QPoint(insert->width() - 3, insert->height() / 2));
    // Waits for two pictures before taking the last one, so that the check of the floating side
    // cannot look at the first picture a second time.
    QTRY_COMPARE(picturePositions(editor->document()).size(), 2);
    QCOMPARE(floatOfPictureAt(editor->document(), picturePositions(editor->document()).last()),
             QTextFrameFormat::FloatRight);
    QVERIFY(saveWithKeys());
    // One float for the picture from the sheet and one for the recent picture: the side is kept in
    // the saved HTML and not just in the display.
    QCOMPARE(m_item->descriptionText().count(QStringLiteral("float: right")), 2);
}

void RichTextWindowTest::widePictureIsShownScaledToTheColumn_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("attributes");
    // The expected width divided by height as shown, which must survive the scaling.
    QTest::addColumn<double>("shape");
    QTest::newRow("wide") << QSize(2000, 1000) << QString() << 2.0;
    QTest::newRow("square artwork") << QSize(3000, 3000) << QString() << 1.0;
    QTest::newRow("floated") << QSize(2000, 1000) << QStringLiteral(" style=\"float: left\"") << 2.0;
    // Gives a width and no height, so the height has to follow the picture's own 400 to 100: 1600
    // wide means 400 high, a shape of 4. The width is larger than the column, so both still have
    // to shrink together.
    QTest::newRow("only a width, wider than the column") << QSize(400, 100) << QStringLiteral(" width=\"1600\"") << 4.0;
}

void RichTextWindowTest::widePictureIsShownScaledToTheColumn()
{
    QFETCH(QSize, size);
    QFETCH(QString, attributes);
    QFETCH(double, shape);
    QTemporaryDir folder;
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    const QString file = folder.filePath(QStringLiteral("artwork.png"));
    QVERIFY(picture.save(file));
    // The two values are passed in a single arg() call, which replaces both markers in one pass,
    // so a percent sign in the file's URL is not taken for a marker. The attributes bring their
    // own leading space or are empty.
    const QString html = QStringLiteral("<p>Cover:</p>\n<p><img src=\"%1\" alt=\"Cover\"%2 /></p>")
                             .arg(QUrl::fromLocalFile(file).toString(), attributes);
    NVLEditorRichTextView* editor = openWithDescription(html);
    QVERIFY(editor);
    // Falls back to -1 when the document has no picture, so the next check fails cleanly where
    // first() on an empty list would not.
    const int position = picturePositions(editor->document()).value(0, -1);
    QVERIFY(position >= 0);
    // The rectangle the layout gives the picture, once its data has come in.
    const auto shown = [&]() -> QRectF {
        QAbstractTextDocumentLayout* layout = editor->document()->documentLayout();
        const QTextBlock block = editor->document()->findBlock(position);
        const QTextLayout* lines = block.layout();
        // The layout of a block counts from the block's own start, so the block's position is
        // taken off the document position.
        const QTextLine line = lines->lineForTextPosition(position - block.position());
        // An empty rectangle has height 0 and keeps the wait below going until the layout has a
        // line for the picture.
        if (!line.isValid()) {
            return {};
        }
        const QRectF blockArea = layout->blockBoundingRect(block);
        // A floated picture is a frame of its own; an inline one fills its line.
        for (QTextFrame* frame : editor->document()->rootFrame()->childFrames()) {
            // The description holds one picture, so the first child frame is the one wanted.
            // Without a frame the loop body does not run and the line's rectangle is used.
            return layout->frameBoundingRect(frame);
        }
        // Line coordinates are relative to the block, so the block's corner is added. The natural
        // width is the width of the content, where line.width() would give the whole width
        // available to the line.
        return QRectF(blockArea.left() + line.x(), blockArea.top() + line.y(), line.naturalTextWidth(), line.height());
    };
    QTRY_VERIFY(shown().height() > 40);
    const QRectF area = shown();
    // The half unit allowed below takes up rounding in the layout. As an example, in a column of
    // 600 a picture of 2000 x 1000 should show as 600 x 300, which keeps its shape of 2; squeezed
    // in width alone to 600 x 1000 it would have 0.6 and fail.
    const qreal column = editor->document()->textWidth();
    QVERIFY2(area.width() <= column + 0.5, qPrintable(QStringLiteral("%1 > %2").arg(area.width()).arg(column)));
    QVERIFY2(qAbs(area.width() / area.height() - shape) < 0.05,
             qPrintable(QStringLiteral("%1 x %2").arg(area.width()).arg(area.height())));
    // Shown so, stored as it was: typing and saving writes no size of the display.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, 3));
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral(" Art."));
    QVERIFY(saveWithKeys());
    const QString stored = m_item->descriptionText();
    QVERIFY2(stored.contains(QStringLiteral("Cover: Art.")), qPrintable(stored));
    // Counts the attribute instead of asking for its absence, since the row that came with a width
    // must keep that one: 1 there and 0 in the other rows.
    QCOMPARE(stored.count(QStringLiteral("width=")), attributes.count(QStringLiteral("width=")));
    QVERIFY2(!stored.contains(QStringLiteral("height=")), qPrintable(stored));
}

// | where                 | typed / chosen              | shown                                  |
// | Edit ▸ Find…          | "tide", Return, Next        | each match selected, round the end    |
// | find field            | "ebb"                       | Not found, the selection kept         |
void RichTextWindowTest::findSearchesTheRichDescription()
{
    NVLEditorRichTextView* editor =
        openWithDescription(QStringLiteral("<h2>High tide</h2>\n<p>The <b>tide</b> turns at <a "
                                           "href=\"https://example.com/t\">tide time</a>.</p>"));
    QVERIFY(editor);
    // The caret is put near the start of the heading, ahead of every match, so the first search
    // from there has to stop at the first one.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, 1));
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Edit"), QStringLiteral("Find…")}));
    auto* field = named<QLineEdit>(m_window, QStringLiteral("Find"));
    QVERIFY(field);
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClicks(field, QStringLiteral("tide"));
    QTest::keyClick(field, Qt::Key_Return);
    const QString text = editor->document()->toPlainText();
    // The plain text is "High tide", a line break, then "The tide turns at tide time.", so the
    // matches start at 5, 14 and 28. The word "time" is no match.
    const QList<int> matches{int(text.indexOf(QStringLiteral("tide"))),
                             int(text.indexOf(QStringLiteral("tide"), text.indexOf(QStringLiteral("tide")) + 1)),
                             int(text.lastIndexOf(QStringLiteral("tide")))};
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("tide"));
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(0));
    auto* next = named<QToolButton>(m_window, QStringLiteral("Next"));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(1));
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(2));
    // Round the end to the first again.
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(0));
    // From the first match, going back has to wrap to the last one, the reverse of the step just
    // before.
    QTest::mouseClick(named<QToolButton>(m_window, QStringLiteral("Previous")), Qt::LeftButton);
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(2));
    // Selecting the old text makes the typed word replace "tide" instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("ebb"));
    QTest::keyClick(field, Qt::Key_Return);
    // A search without a hit must leave the selection where it was, on the last match at 28.
    QCOMPARE(editor->textCursor().selectionStart(), matches.at(2));
    const QList<QLabel*> labels = m_window->findChildren<QLabel*>();
    // Hidden labels do not count, so a message that exists in the search bar without being shown
    // does not satisfy the check.
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->isVisible() && label->text() == QLatin1String("Not found");
    }));
    // Escape ends the search in the editor, which was not changed.
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(editor->hasFocus());
    // Moving through matches changes the selection alone, so the window must not count as edited.
    QVERIFY(!m_window->isWindowModified());
}

// | where                                   | chosen                        | shown / stored               |
// | View ▸ Episode Summary, right click     | on the misspelt "Tidde"       | suggestions, Insert entries  |
// | the menu's Insert Description with Links| the description's words       | the summary with its address |
void RichTextWindowTest::summaryContextMenuFromTheMouse()
{
    // Has to be set before openWithDescription(), which copies it to the item while preparing it.
    m_summary = QStringLiteral("Tidde times");
    NVLEditorRichTextView* editor =
        openWithDescription(QStringLiteral("<p>Tables for the <a href=\"https://example.com/week\">week</a>.</p>"),
                            QStringLiteral("episodic-podcast.xml"));
    QVERIFY(editor);
    // The summary exists just for items with podcast attributes, which is why this test opens the
    // podcast fixture instead of the default one.
    QVERIFY(m_item->podcastAttributes());
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("View"), QStringLiteral("Episode Summary")}));
    auto* summary = named<NVLEditorPodcastSummaryTextView>(m_window, QStringLiteral("Episode Summary"));
    QVERIFY(summary);
    QTRY_VERIFY2(summary->checksSpelling(), "no English dictionary (hunspell-en-us)");
    QTextCursor word(summary->document());
    // Position 2 lies inside "Tidde", between "Ti" and "dde", so the click hits the misspelt word
    // itself.
    word.setPosition(2);
    const QPoint at = summary->cursorRect(word).center();
    // The menu pops up without a loop of its own: it is there after the click.
    const auto shownMenu = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QMenu*>(top); shown && shown->isVisible()) {
                return shown;
            }
        }
        // The cast gives both returns the type QMenu*; a plain nullptr has a type of its own and
        // the lambda's return type could not be deduced.
        return static_cast<QMenu*>(nullptr);
    };
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    // Stays null until a visible menu is found. Up to three right clicks are tried, each followed
    // by a wait of at most one second.
    QMenu* menu = nullptr;
    // A menu that a late activation of the window shut again is opened again, as a person would.
    for (int attempt = 0; attempt < 3 && menu == nullptr; ++attempt) {
        // Through the window, as the desktop delivers it: Qt makes the context menu event of the
        // press there.
        QTest::mouseClick(m_window->windowHandle(), Qt::RightButton, {}, summary->viewport()->mapTo(m_window, at));
        (void)QTest::qWaitFor([&] { return (menu = shownMenu()) != nullptr; }, 1000);
    }
    QVERIFY(menu);
    QStringList entries;
    QAction* insert = nullptr;
    // The titles are copied into a list before an entry is clicked, so the checks after the click
    // do not depend on the menu still being there. The joined list is also what a failed check
    // prints.
    for (QAction* action : menu->actions()) {
        entries.append(action->text().remove(u'&'));
        if (entries.constLast() == QLatin1String("Insert Description with Links")) {
            insert = action;
        }
    }
    QVERIFY2(insert, qPrintable(entries.join(u'|')));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(insert).center());
    QVERIFY2(entries.contains(QStringLiteral("Learn Spelling")), qPrintable(entries.join(u'|')));
    QVERIFY2(entries.contains(QStringLiteral("Tide")), qPrintable(entries.join(u'|')));
    QVERIFY(entries.contains(QStringLiteral("Insert Description")));
    // The summary is plain text, so the link can survive only as its written address. Finding that
    // address shows that the entry inserted the links too and not just the words.
    QTRY_VERIFY2(summary->toPlainText().contains(QStringLiteral("https://example.com/week")),
                 qPrintable(summary->toPlainText()));
    QVERIFY(saveWithKeys());
    QVERIFY2(m_item->podcastAttributes()->summary().contains(QStringLiteral("Tables for the")),
             qPrintable(m_item->podcastAttributes()->summary()));
}

// | where                                   | typed                         | shown                        |
// | View ▸ Episode Summary, clicked into    | " Tommorow Recieve"           | both words underlined        |
void RichTextWindowTest::summaryUnderlinesMisspeltWordsAsTyped()
{
    m_summary = QStringLiteral("Tide times");
    QVERIFY(openWithDescription(QStringLiteral("<p>Tables for the week.</p>"), QStringLiteral("episodic-podcast.xml")));
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("View"), QStringLiteral("Episode Summary")}));
    auto* summary = named<NVLEditorPodcastSummaryTextView>(m_window, QStringLiteral("Episode Summary"));
    QVERIFY(summary);
    QTRY_VERIFY2(summary->checksSpelling(), "no English dictionary (hunspell-en-us)");
    // The click gives the summary the focus at some place near its top left corner; Ctrl+End then
    // fixes the caret at the end of "Tide times" wherever the click landed.
    QTest::mouseClick(summary->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::keyClick(summary, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(summary, QStringLiteral(" Tommorow Recieve"));
    const auto underlined = [summary] {
        QStringList words;
        // Reads the formats attached to each block's layout. Marks that a highlighter adds live
        // there and are not part of the document's character formats, so asking a cursor would not
        // show them.
        for (QTextBlock block = summary->document()->begin(); block.isValid(); block = block.next()) {
            for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
                if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline) {
                    // The range counts from the start of its block, so it can be cut straight out
                    // of the block's text.
                    words.append(block.text().mid(range.start, range.length));
                }
            }
        }
        return words;
    };
    // Compares the whole list, so "Tide" and "times" must not be underlined either. The
    // parentheses keep the macro from splitting the braced list at its comma.
    QTRY_COMPARE(underlined(), (QStringList{QStringLiteral("Tommorow"), QStringLiteral("Recieve")}));
}

// | where                             | typed / chosen                | stored / shown                    |
// | heading, Ctrl+I                   | " now"                        | typed plain (Italic is off there) |
// | the next paragraph's start        | Backspace (joins the heading) | its italic word plain, as stored  |
// | Edit ▸ Undo                       |                               | the paragraph and its italic back |
void RichTextWindowTest::noItalicIsTypedInAHeading()
{
    NVLEditorRichTextView* editor =
        openWithDescription(QStringLiteral("<h2>High tide</h2>\n<p><em>Spring</em> tides turn at noon.</p>"));
    QVERIFY(editor);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {},
                      pointAt(editor, after(editor, QStringLiteral("High tide"))) + QPoint(8, 0));
    // The caret must be behind the heading's last character, still in the heading, or the shortcut
    // and the typing below would go into the paragraph.
    QCOMPARE(editor->textCursor().position(), after(editor, QStringLiteral("High tide")));
    QTest::keyClick(editor, Qt::Key_I, Qt::ControlModifier);
    QTest::keyClicks(editor, QStringLiteral(" now"));
    // Looked up after the typing because " now" moved the word from 10 to 14. The heading is now
    // 13 characters, the break takes position 13, and taking off the 6 letters of "Spring" turns
    // the end at 20 into the start.
    const int spring = after(editor, QStringLiteral("Spring")) - 6;
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, spring) - QPoint(2, 0));
    QCOMPARE(editor->textCursor().position(), spring);
    QTest::keyClick(editor, Qt::Key_Backspace);
    const auto italicAt = [editor](int position) {
        QTextCursor at(editor->document());
        // A cursor reports the format of the character before it, so standing one further on gives
        // the format of the character at the position asked for.
        at.setPosition(position + 1);
        return at.charFormat().fontItalic();
    };
    // With the break gone the word starts at 13: the 19 characters found, less 6. If the two texts
    // were not joined the result is -7, which the next line catches.
    const int joined = after(editor, QStringLiteral("High tide nowSpring")) - 6;
    QVERIFY(joined >= 0);
    QVERIFY(!italicAt(joined));
    QVERIFY(saveWithKeys());
    // The whole heading is compared, tags included, so an em element kept around "Spring" in the
    // saved HTML would fail here as well.
    QVERIFY2(m_item->descriptionText().contains(QStringLiteral("<h2>High tide nowSpring tides turn at noon.</h2>")),
             qPrintable(m_item->descriptionText()));
    // One step: undone, the paragraph is back with its italic word.
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Edit"), QStringLiteral("Undo Typing")}) ||
            ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Edit"), QStringLiteral("Undo")}));
    QTRY_VERIFY(editor->document()->blockCount() >= 2);
    // The word is searched for again because undoing the join moved it back behind the paragraph
    // break.
    QVERIFY(italicAt(int(editor->document()->toPlainText().indexOf(QStringLiteral("Spring")))));
}

void RichTextWindowTest::emptyLineBeforeAListIsKept()
{
    NVLEditorRichTextView* editor =
        openWithDescription(QStringLiteral("<p>Tide notes</p>\n<ul><li>High at noon</li></ul>"));
    QVERIFY(editor);
    const int end = after(editor, QStringLiteral("Tide notes"));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, end) + QPoint(8, 0));
    QCOMPARE(editor->textCursor().position(), end);
    QTest::keyClick(editor, Qt::Key_Return);
    // Three blocks: the paragraph, the new empty line and the list item. Return has to add a line
    // of its own and not a second list item.
    QCOMPARE(editor->document()->blockCount(), 3);
    QVERIFY(saveWithKeys());
    QVERIFY2(m_item->descriptionText().startsWith(QStringLiteral("<p>Tide notes</p>\n\n<p><br/></p>\n\n<ul>")),
             qPrintable(m_item->descriptionText()));
    // Closed and opened again: the empty line is still between the paragraph and the list.
    QTest::keyClick(editor, Qt::Key_W, Qt::ControlModifier);
    // Waits until the lookup finds no window, so that the Return sent to the list below opens a
    // new one instead of raising the one that is closing.
    QTRY_VERIFY(!m_delegate->itemWindowManager()->windowControllerForItem(m_item, false));
    auto* list = m_delegate->libraryController()->findChild<QListView*>(QStringLiteral("itemsList"));
    m_delegate->libraryController()->activateWindow();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    // Replaces the pointer to the closed window, since cleanup() closes what m_window points at.
    // The rich view is fetched anew for the same reason: the earlier one belonged to the closed
    // window.
    m_window = m_delegate->itemWindowManager()->windowControllerForItem(m_item, false);
    QVERIFY(m_window && QTest::qWaitForWindowExposed(m_window));
    auto* reopened = qobject_cast<NVLEditorRichTextView*>(ItemWindowInput::descriptionEditor(m_window));
    QVERIFY(reopened);
    const QTextDocument* document = reopened->document();
    QCOMPARE(document->blockCount(), 3);
    QCOMPARE(document->findBlockByNumber(0).text(), QStringLiteral("Tide notes"));
    // The middle block must be empty and in no list: an empty block that joined the list would
    // look similar and yet be stored as a list item.
    QVERIFY(document->findBlockByNumber(1).text().isEmpty() && !document->findBlockByNumber(1).textList());
    QVERIFY(document->findBlockByNumber(2).textList());
}

void RichTextWindowTest::pasteLinkFromTheEditMenu()
{
    NVLEditorRichTextView* editor = openWithDescription(QStringLiteral("<p>Tables for the tide at noon.</p>"));
    QVERIFY(editor);
    // The address is put on the clipboard before the title row check, so the action being off
    // there comes from where the focus is and not from an empty clipboard.
    QApplication::clipboard()->setText(QStringLiteral("https://tides.example/noon"));
    auto* pasteLink = m_window->findChild<QAction*>(QStringLiteral("pasteLink"));
    QVERIFY(pasteLink);
    // From the title row Paste Link has nothing to link: it never reaches into the description.
    QLineEdit* title = ItemWindowInput::rowField(m_window, QStringLiteral("title"));
    QVERIFY(title);
    QTest::mouseClick(title, Qt::LeftButton);
    QTRY_VERIFY(title->hasFocus());
    QTRY_VERIFY(!pasteLink->isEnabled());
    // The word "tide" selected with the keys, then Edit > Paste Link.
    const int end = after(editor, QStringLiteral("the tide"));
    // The wanted position is 19, right behind "tide". Two pixels to the left keeps the click on
    // the word's last letter, and Ctrl+Shift+Left then selects back to 15, which is the word
    // alone.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, end) - QPoint(2, 0));
    QCOMPARE(editor->textCursor().position(), end);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("tide"));
    QTRY_VERIFY(pasteLink->isEnabled());
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Edit"), QStringLiteral("Paste Link")}));
    QVERIFY(saveWithKeys());
    // Checked in two parts so that further attributes may stand between the address and the link
    // text without failing the test.
    QVERIFY2(m_item->descriptionText().contains(QStringLiteral("the <a href=\"https://tides.example/noon\"")) &&
                 m_item->descriptionText().contains(QStringLiteral(">tide</a> at noon.")),
             qPrintable(m_item->descriptionText()));
    // The undo entry carries the name of the command, so finding it under this title also shows
    // that the paste was recorded as one step of its own.
    QVERIFY(ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Edit"), QStringLiteral("Undo Paste Link")}));
    QTRY_COMPARE(editor->document()->toPlainText(), QStringLiteral("Tables for the tide at noon."));
}

// A link made before, offered again from the Insert Link button's menu: "noon" selected, the
// recent entry clicked, the same link on "noon".
void RichTextWindowTest::recentLinkFromTheInsertLinkMenu()
{
    NVLHTMLTag recent = NVLHTMLTag::tagWithName(QStringLiteral("a"), false);
    recent.setAttribute(QStringLiteral("href"), QStringLiteral("https://tides.example/tables"));
    // Stored before the application is launched, so the link is already among the recent ones when
    // the button's menu is asked for it.
    NVLHTMLTag::addRecentLinkTag(recent, nvl::UserDefaults::standardUserDefaults());
    NVLEditorRichTextView* editor = openWithDescription(QStringLiteral("<p>Tables for the tide at noon.</p>"));
    QVERIFY(editor);
    const int end = after(editor, QStringLiteral("at noon"));
    // "at noon" ends at 27, just before the full stop. The word selection back from there covers
    // 23 to 27, so the full stop stays outside the link.
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, end) - QPoint(2, 0));
    QCOMPARE(editor->textCursor().position(), end);
    QTest::keyClick(editor, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("noon"));
    auto* insert = named<QToolButton>(m_window, QStringLiteral("Insert Link"));
    QVERIFY(insert);
    QMenu* recents = insert->menu();
    QString chosen;
    QTimer::singleShot(0, recents, [recents, &chosen] {
        QVERIFY(QTest::qWaitForWindowExposed(recents));
        const QList<QAction*> entries = recents->actions();
        QVERIFY(!entries.isEmpty() && entries.first()->isEnabled());
        // Read before the click, while the menu is still open. The tool tip is compared with the
        // full address afterwards, which proves that the first entry is the link added above.
        chosen = entries.first()->toolTip();
        QTest::mouseClick(recents, Qt::LeftButton, {}, recents->actionGeometry(entries.first()).center());
    });
    // The button's arrow, where the style draws it, opens the menu.
    QStyleOptionToolButton option;
    // Copies the button's size and state into the option, from which the style works out its
    // rectangles. The menu feature is set by hand below because initFrom() fills in just what
    // every widget has, and the style needs it to set aside a separate arrow part.
    option.initFrom(insert);
    option.subControls = QStyle::SC_ToolButton | QStyle::SC_ToolButtonMenu;
    option.features = QStyleOptionToolButton::MenuButtonPopup;
    const QRect arrow =
        insert->style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, insert);
    QTest::mouseClick(insert, Qt::LeftButton, {}, arrow.center());
    // The menu has to be gone before the save, because an open popup would take the keyboard
    // input.
    QTRY_VERIFY(!recents->isVisible());
    QCOMPARE(chosen, QStringLiteral("https://tides.example/tables"));
    QVERIFY(saveWithKeys());
    QVERIFY2(m_item->descriptionText().contains(QStringLiteral("at <a href=\"https://tides.example/tables\"")) &&
                 m_item->descriptionText().contains(QStringLiteral(">noon</a>.")),
             qPrintable(m_item->descriptionText()));
}

void RichTextWindowTest::filesDroppedOrChosenAreUploadedAndInserted_data()
{
    // The stored column holds the start of the expected tag up to the opening quote; the test adds
    // the uploaded file's address and the closing quote. A picture has to become an image, any
    // other file a link.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("dropped");
    QTest::addColumn<QString>("stored");
    QTest::newRow("picture dropped") << QStringLiteral("low-tide.png") << true << QStringLiteral("<img src=\"");
    QTest::newRow("file dropped") << QStringLiteral("tide-table.txt") << true << QStringLiteral("<a href=\"");
    QTest::newRow("picture from Upload and Insert")
        << QStringLiteral("low-tide.png") << false << QStringLiteral("<img src=\"");
}

void RichTextWindowTest::filesDroppedOrChosenAreUploadedAndInserted()
{
    QFETCH(QString, fileName);
    QFETCH(bool, dropped);
    QFETCH(QString, stored);
    // One folder holds the file to send and the other is where the feed publishes to, so a file
    // found in the second can have got there just through the upload.
    QTemporaryDir files;
    QTemporaryDir site;
    QVERIFY(files.isValid() && site.isValid());
    const QString path = files.filePath(fileName);
    if (fileName.endsWith(QLatin1String(".png"))) {
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(path));
    } else {
        // The file object is local to this branch, so it is closed and its contents written out
        // before the editor is given the path.
        QFile table(path);
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("High 12:04\nLow 18:17\n");
    }
    m_exportFolder = site.path();
    NVLEditorRichTextView* editor = openWithDescription(QStringLiteral("<p>Tide notes.</p>"));
    // Cleared before the editor is checked, so that it is reset even when the opening failed.
    // cleanup() does not reset this member, and the next item opened would otherwise publish too.
    m_exportFolder.clear();
    QVERIFY(editor);
    const int end = after(editor, QStringLiteral("Tide notes."));
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, pointAt(editor, end) + QPoint(8, 0));
    QCOMPARE(editor->textCursor().position(), end);
    if (dropped) {
        // What a file manager's drag sends: enter, move, then the drop at the end of the text.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QPoint point = pointAt(editor, end) + QPoint(8, 0);
        // The events are built by hand and sent to the viewport, as there is no real drag under
        // way. They hold just a pointer to the data, which therefore has to outlive all three.
        QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &enter);
        // An enter or move event that is not accepted would make a real drag refuse the drop, so
        // each is checked before the next is sent.
        QVERIFY(enter.isAccepted());
        QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &move);
        QVERIFY(move.isAccepted());
        QDropEvent drop(QPointF(point), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(editor->viewport(), &drop);
    } else {
        QVERIFY(
            ItemWindowInput::chooseMenuEntry(m_window, {QStringLiteral("Item"), QStringLiteral("Upload and Insert…")}));
        QFileDialog* panel = nullptr;
        QTRY_VERIFY((panel = m_window->findChild<QFileDialog*>()) && panel->isVisible());
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        // This is the object name Qt gives the name field in its own file dialog; the system's
        // native dialog has no such child widget.
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        QTRY_VERIFY(name->hasFocus());
        QTest::keyClicks(name, path);
        // An open completion list would take the Return meant for the dialog, so it is closed
        // first. Escape goes to the list itself, since in the dialog it would cancel.
        if (QCompleter* completer = name->completer(); completer && completer->popup()->isVisible()) {
            QTest::keyClick(completer->popup(), Qt::Key_Escape);
        }
        QTest::keyClick(name, Qt::Key_Return);
    }
    // Where the file goes: the sheet's proposal, taken with OK.
    NVLHTMLUploadWindowController* sheet = nullptr;
    // The sheet is looked up again on each poll and its visibility is asked just once it has been
    // found.
    QTRY_VERIFY((sheet = m_window->findChild<NVLHTMLUploadWindowController*>()) && sheet->isVisible());
    QPushButton* ok = sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    QTRY_VERIFY(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    QString uploaded;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            // A new iterator is made on each poll because the file turns up later, and it searches
            // subfolders because the sheet proposes the place within the site.
            QDirIterator found(site.path(), {fileName}, QDir::Files, QDirIterator::Subdirectories);
            uploaded = found.hasNext() ? found.next() : QString();
            return !uploaded.isEmpty();
        }(),
        10000);
    QCOMPARE(QFile(uploaded).size(), QFile(path).size());
    // Builds the address from where the file was found: one at images/low-tide.png below the site
    // folder gives the site's web address followed by images/low-tide.png.
    const QString address = QStringLiteral("http://127.0.0.1:9/site/") + QDir(site.path()).relativeFilePath(uploaded);
    // "Tide notes." is 11 characters and the document counts one more for its final break, so
    // anything above 12 means that something was inserted. Saving earlier could store the text
    // without it.
    QTRY_VERIFY(editor->document()->characterCount() > int(QStringLiteral("Tide notes.").size()) + 1);
    QVERIFY(saveWithKeys());
    QVERIFY2(m_item->descriptionText().contains(stored + address + u'"'), qPrintable(m_item->descriptionText()));
    QVERIFY2(m_item->descriptionText().startsWith(QStringLiteral("<p>Tide notes.")),
             qPrintable(m_item->descriptionText()));
}

// The return value of the run becomes the exit code of the program. The moc file is included after
// the class because a Q_OBJECT class defined in a source file needs its generated code compiled
// behind the definition.
int main(int argc, char* argv[])
{
    return runInPrivateFolders<RichTextWindowTest>(argc, argv);
}

#include "tst_richtextwindow.moc"
