/*
 * Checks the podcast transcripts table, its cells and the closed-captioned row against a feed
 * item, alone and inside the item form. Each test builds its item with makeItem and then opens
 * what it needs over it, makes a change through a widget, the model or the item, and compares the
 * transcript objects with what is shown. The fixture's undo manager is used both to take changes
 * back and to count steps. Drops are played as Qt drag events with sample files that initTestCase
 * writes once. The validation and column settings live in the user defaults, which outlast a
 * single test, so init clears them.
 */
#include "../../ScreenshotFile.h"
#include "MediaRowsFixture.h"
#include "TestEditorServices.h"
#include "WidgetTestServices.h"

#include "itemeditor/NVLItemEditViewController.h"
#include "itemeditor/NVLItemPodcastCaptionedViewController.h"
#include "itemeditor/NVLItemPodcastTranscriptsViewController.h"
#include "itemeditor/NVLPodcastTranscriptCells.h"
#include "itemeditorcore/EnclosureProbeNotifier.h"
#include "itemeditorcore/TranscriptsTableModel.h"
#include "model/extensions/NVLPodcastIndexItemViewSettings.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"
#include "widgets/NVLPathControl.h"
#include "widgets/NVLTableView.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

// The transcripts editor and its cells, and the closed-captioned row, over a podcast item in a
// window: the table model under QAbstractItemModelTester, drops by content type, undo of adding and
// removing, the cells' one observation each, and the columns the defaults show.
class TestTranscripts final : public QObject {
    Q_OBJECT

    TestEditorServices m_services;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void modelPassesTheTester();
    void dropsFollowTheContentType_data();
    void dropsFollowTheContentType();
    void sameFileDroppedTwiceGivesOne();
    void deletedRowsComeBackWithUndo();
    void addingByAddressEditsTheFirstCell();
    void cellsEditOneUndoStepEach();
    void reusedCellObservesOnlyItsTranscript();
    void fileCellMenuAndUploadRemoval();
    void columnsAndHeight();
    void captionedRow();
    void rowsJoinTheItemForm();

private:
    // Makes a podcast item with that many WebVTT transcripts. Their addresses are numbered from 0,
    // so makeItem(2) gives 0.vtt and 1.vtt.
    bool makeItem(int transcripts);
    NVLItemPodcastTranscriptsViewController* openEditor();
    // Gives the path of a sample file in the temporary folder and does not check that it exists.
    QString fixture(const QString& name) const { return m_folder.filePath(name); }
    // Drags the files over the table and, when asked, drops them; answers whether the drag was taken.
    bool drag(NVLItemPodcastTranscriptsViewController* editor, const QStringList& paths, bool drop);

    MediaRowsFixture m_fixture;
    QTemporaryDir m_folder;
};

void TestTranscripts::initTestCase()
{
    auto setUp = m_fixture.library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    // The contents count as much as the names: dropsFollowTheContentType compares the type shown
    // in the table with what file(1) reads from the bytes, so each sample has to look like its
    // format.
    const QList<QPair<QString, QByteArray>> files{
        {QStringLiteral("episode.vtt"), "WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nHello\n"},
        {QStringLiteral("episode.srt"), "1\n00:00:00,000 --> 00:00:01,000\nHello\n"},
        {QStringLiteral("episode.txt"), "Hello, this is the transcript.\n"},
        {QStringLiteral("episode.html"), "<!DOCTYPE html><html><body><p>Hello</p></body></html>\n"},
        {QStringLiteral("episode.json"), "{\"version\":\"1.0.0\",\"segments\":[]}\n"},
        {QStringLiteral("episode.pdf"), "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"},
    };
    for (const auto& [name, contents] : files) {
        QFile file(fixture(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
}

void TestTranscripts::init()
{
    // Cleared before each test and not after it, so a value left behind by a test that stopped
    // half-way is gone as well. Without these keys validation is lenient and the language and
    // captions columns are hidden.
    nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLPodcastsUseStrictValidation"));
    nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLPodcastTranscriptTableShowLanguage"));
    nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLPodcastTranscriptTableShowCaptions"));
}

void TestTranscripts::cleanup()
{
    // Some tests leave their alert open, such as sameFileDroppedTwiceGivesOne, which only reads
    // its text.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget)) {
            widget->deleteLater();
        }
    }
    m_fixture.reset();
}

bool TestTranscripts::makeItem(int transcripts)
{
    return m_fixture.makeFeed(
        [](NVLFeed* feed) {
            // Both extensions are needed: the closed-captioned row uses the podcast attributes,
            // and the transcripts group follows the Podcast Index settings.
            feed->settings()->setUsePodcastsExtension(true);
            feed->settings()->setUsePodcastIndexExtension(true);
            feed->updateForFeedExtensions();
        },
        [transcripts](NVLFeedItem* item) {
            for (int index = 0; index < transcripts; ++index) {
                // The transcript is created in the item's own object context before it is added to
                // the item. None of this may reach the undo stack, as cellsEditOneUndoStepEach
                // expects it to be empty after its own steps are undone.
                auto* transcript = item->managedObjectContext()->insertNewObject<NVLPodcastTranscript>(
                    NVLPodcastTranscript::entityName());
                transcript->setUrl(QUrl(QStringLiteral("https://example.org/%1.vtt").arg(index)));
                transcript->setType(QStringLiteral("text/vtt"));
                item->addPodcastTranscriptsObject(transcript);
            }
        });
}

NVLItemPodcastTranscriptsViewController* TestTranscripts::openEditor()
{
    return m_fixture.open<NVLItemPodcastTranscriptsViewController>(
        [](NVLFeedItem* item, QWidget* parent) {
            // The editor gets the same defaults object that the tests write to, so a setting
            // changed in a test reaches an editor that is already open.
            return new NVLItemPodcastTranscriptsViewController(item, nvl::UserDefaults::standardUserDefaults(), parent);
        },
        QSize(720, 200));
}

bool TestTranscripts::drag(NVLItemPodcastTranscriptsViewController* editor, const QStringList& paths, bool drop)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
    }
    data.setUrls(urls);
    QWidget* viewport = editor->tableView()->viewport();
    // The middle of the viewport, which lies below the rows when the table is empty or nearly so.
    const QPoint at(viewport->width() / 2, viewport->height() / 2);
    // Qt sends a drag as enter, move and then drop or leave. The same order is kept here, because
    // a view may prepare its state on entering and decide on the move.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    // Both parts are needed: an event can be accepted and still carry the action that ignores the
    // data.
    const bool accepted = move.isAccepted() && move.dropAction() != Qt::IgnoreAction;
    // A refused drag is never dropped, just as in a real one. It ends with a leave event, so the
    // table does not stay in its dragging state for the next call.
    if (!drop || !accepted) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(viewport, &leave);
        return accepted;
    }
    QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dropEvent);
    return accepted && dropEvent.isAccepted();
}

void TestTranscripts::modelPassesTheTester()
{
    QVERIFY(makeItem(2));
    TranscriptsTableModel model(m_fixture.item);
    // Stays attached for the whole test, so it checks the model's signals during each change below
    // and reports a broken one as a test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(model.rowCount(), 2);
    // The model has all four columns. Hiding language and captions is left to the table.
    QCOMPARE(model.columnCount(), 4);
    QCOMPARE(model.data(model.index(1, TranscriptsTableModel::FileColumn)).toString(),
             QStringLiteral("https://example.org/1.vtt"));
    QCOMPARE(model.data(model.index(0, TranscriptsTableModel::CaptionsColumn), Qt::CheckStateRole).toInt(),
             int(Qt::Unchecked));
    // Edits, adding and removing go through the model's signals.
    QVERIFY(model.setData(model.index(0, TranscriptsTableModel::TypeColumn), QStringLiteral("application/json")));
    // Setting the value it already has is no change, so the model answers false.
    QVERIFY(!model.setData(model.index(0, TranscriptsTableModel::TypeColumn), QStringLiteral("application/json")));
    QVERIFY(model.setData(model.index(1, TranscriptsTableModel::CaptionsColumn), Qt::Checked, Qt::CheckStateRole));
    // The check box has no field of its own: a checked box is stored as the word "captions" in
    // rel, and an unchecked one leaves rel empty.
    QCOMPARE(m_fixture.item->podcastTranscripts().at(1)->rel(), QStringLiteral("captions"));
    // This function's result is false when all went well, the opposite of the editor's method of
    // the same name, which answers true.
    QVERIFY(!TranscriptFiles::addTranscriptUploadsFromFileURLs(
        m_fixture.item, {QUrl::fromLocalFile(fixture(QStringLiteral("episode.vtt")))}, m_fixture.undo.get()));
    QCOMPARE(model.rowCount(), 3);
    // The model is not told about the removal or the undo. It has to notice both from the item:
    // three rows, then two, then three again.
    m_fixture.item->removePodcastTranscriptsObject(m_fixture.item->podcastTranscripts().constFirst(),
                                                   m_fixture.undo.get());
    QCOMPARE(model.rowCount(), 2);
    m_fixture.undo->undo();
    QCOMPARE(model.rowCount(), 3);
}

void TestTranscripts::dropsFollowTheContentType_data()
{
    // The second column is for the default validation, the third for strict validation, under
    // which only WebVTT and SubRip remain. A PDF is refused by both.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("acceptedWhenStrict");
    QTest::newRow("WebVTT") << QStringLiteral("episode.vtt") << true << true;
    QTest::newRow("SubRip") << QStringLiteral("episode.srt") << true << true;
    QTest::newRow("text") << QStringLiteral("episode.txt") << true << false;
    QTest::newRow("HTML") << QStringLiteral("episode.html") << true << false;
    QTest::newRow("JSON") << QStringLiteral("episode.json") << true << false;
    QTest::newRow("PDF") << QStringLiteral("episode.pdf") << false << false;
}

void TestTranscripts::dropsFollowTheContentType()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    QFETCH(bool, acceptedWhenStrict);
    QVERIFY(makeItem(0));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    // Only hovers, so the table stays empty for the drop further down.
    QCOMPARE(drag(editor, {fixture(name)}, false), accepted);
    // Set while the editor is open: the setting has to be read at each drag and not kept from when
    // the editor was made.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastsUseStrictValidation"), true);
    QCOMPARE(drag(editor, {fixture(name)}, false), acceptedWhenStrict);
    // Back to lenient validation, since the text, HTML and JSON files are dropped next and strict
    // validation would refuse them.
    nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLPodcastsUseStrictValidation"));
    if (!accepted) {
        return;
    }
    // Dropped, its type is what file(1) reads from the same file.
    QVERIFY(drag(editor, {fixture(name)}, true));
    QCOMPARE(editor->model()->rowCount(), 1);
    QProcess file;
    // --brief leaves the file name out, so the output is the type alone and a line end, which
    // trimmed() removes below.
    file.start(QStringLiteral("file"), {QStringLiteral("--brief"), QStringLiteral("--mime-type"), fixture(name)});
    QVERIFY2(file.waitForFinished(10000) && file.exitCode() == 0, "file(1) is needed (scripts/install-deps.sh)");
    const QString expected = QString::fromUtf8(file.readAllStandardOutput()).trimmed();
    auto* typeCell =
        qobject_cast<NVLPodcastTranscriptTypeTableCellView*>(editor->cellAt(0, TranscriptsTableModel::TypeColumn));
    // cellAt gives a general widget. A null here means that the row has no cell in that column or
    // one of another class.
    QVERIFY(typeCell);
    QCOMPARE(typeCell->typeComboBox()->currentText(), expected);
    auto* fileCell =
        qobject_cast<NVLPodcastTranscriptFileTableCellView*>(editor->cellAt(0, TranscriptsTableModel::FileColumn));
    QVERIFY(fileCell);
    // The expected path is the canonical one, with symbolic links resolved, because the temporary
    // folder may itself be reached through a link.
    QCOMPARE(fileCell->pathControl()->url(), QUrl::fromLocalFile(QFileInfo(fixture(name)).canonicalFilePath()));
}

void TestTranscripts::sameFileDroppedTwiceGivesOne()
{
    QVERIFY(makeItem(0));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    QVERIFY(drag(editor, {fixture(QStringLiteral("episode.vtt"))}, true));
    // One file is already in the list and the other has a refused type. The drag is still taken,
    // but it adds nothing.
    QVERIFY(drag(editor, {fixture(QStringLiteral("episode.vtt")), fixture(QStringLiteral("episode.pdf"))}, true));
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 1);
    // Several files at once, in order; the one already there is skipped.
    QVERIFY(editor->addTranscriptUploadsFromFileURLs({QUrl::fromLocalFile(fixture(QStringLiteral("episode.srt"))),
                                                      QUrl::fromLocalFile(fixture(QStringLiteral("episode.vtt"))),
                                                      QUrl::fromLocalFile(fixture(QStringLiteral("episode.json")))}));
    // One transcript was there and three files are given, of which episode.vtt is a duplicate: 1 +
    // 3 - 1 = 3.
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 3);
    // Index 1 is the first file of the batch, which shows that new transcripts go after the
    // existing ones.
    QCOMPARE(m_fixture.item->podcastTranscripts().at(1)->type(), QStringLiteral("application/x-subrip"));
    // A folder stops the batch with the alert; what came before stays.
    QVERIFY(!editor->addTranscriptUploadsFromFileURLs({QUrl::fromLocalFile(fixture(QStringLiteral("episode.html"))),
                                                       QUrl::fromLocalFile(m_folder.path()),
                                                       QUrl::fromLocalFile(fixture(QStringLiteral("episode.txt")))}));
    // Only episode.html was added. episode.txt comes after the folder in the list and is never
    // reached.
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 4);
    QMessageBox* alert = nullptr;
    // The alert may open only once the event loop runs, so the lookup is repeated until it is
    // found.
    QTRY_VERIFY((alert = m_fixture.window->findChild<QMessageBox*>(QStringLiteral("transcriptUploadFailedAlert"))));
    QCOMPARE(
        alert->text(),
        QStringLiteral("The file “%1” could not be added as a transcript.").arg(QFileInfo(m_folder.path()).fileName()));
}

void TestTranscripts::deletedRowsComeBackWithUndo()
{
    QVERIFY(makeItem(3));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    NVLTableView* table = editor->tableView();
    QVERIFY(!editor->canRemove());
    // Rows 0 and 2 are chosen with a gap between them. Removing row 0 moves the last one up to row
    // 1, so code that went by stale row numbers would delete the wrong transcript.
    table->selectionModel()->select(editor->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(editor->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(editor->canRemove());
    QVERIFY(editor->removeButton()->isEnabled());
    table->setFocus();
    QTest::keyClick(table, Qt::Key_Delete);
    // Both selected rows are gone, and the one left must be the middle one.
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 1);
    QCOMPARE(m_fixture.item->podcastTranscripts().constFirst()->url(),
             QUrl(QStringLiteral("https://example.org/1.vtt")));
    // A single undo has to bring both back, so the removal of several rows is one step.
    m_fixture.undo->undo();
    QStringList urls;
    for (const NVLPodcastTranscript* transcript : m_fixture.item->podcastTranscripts()) {
        urls.append(transcript->url().toString());
    }
    // Sorted because the test asks only that all three are back, not that they return to their old
    // places.
    urls.sort();
    QCOMPARE(urls,
             (QStringList{QStringLiteral("https://example.org/0.vtt"), QStringLiteral("https://example.org/1.vtt"),
                          QStringLiteral("https://example.org/2.vtt")}));
    QCOMPARE(editor->model()->rowCount(), 3);
    // Without a selection Delete is the table's own.
    table->clearSelection();
    QTest::keyClick(table, Qt::Key_Backspace);
    // The count is unchanged: with nothing selected, the key must not remove a transcript.
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 3);
}

void TestTranscripts::addingByAddressEditsTheFirstCell()
{
    QVERIFY(makeItem(1));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    // Adds a transcript with no address yet. It becomes the last row, here row 1.
    editor->addTranscriptURL();
    QCOMPARE(editor->model()->rowCount(), 2);
    auto* cell = qobject_cast<NVLPodcastTranscriptFileTableCellView*>(editor->cellAt(1, 0));
    QVERIFY(cell);
    // The focus may arrive only after the new row has been laid out, so it is waited for. The
    // typing below needs it there.
    QTRY_VERIFY(cell->urlField()->hasFocus());
    QVERIFY(editor->tableView()->selectionModel()->isRowSelected(1, {}));
    QTest::keyClicks(cell->urlField(), QStringLiteral("https://example.org/new.srt"));
    QTest::keyClick(cell->urlField(), Qt::Key_Return);
    QCOMPARE(m_fixture.item->podcastTranscripts().at(1)->url(), QUrl(QStringLiteral("https://example.org/new.srt")));
    // Adding the row and typing its address are two steps: the first undo empties the address, and
    // the second removes the row.
    m_fixture.undo->undo();
    QVERIFY(m_fixture.item->podcastTranscripts().at(1)->url().isEmpty());
    m_fixture.undo->undo();
    QCOMPARE(m_fixture.item->podcastTranscripts().size(), 1);
}

void TestTranscripts::cellsEditOneUndoStepEach()
{
    // Both columns are hidden by default, so they are switched on before the editor opens and its
    // cells are fetched.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastTranscriptTableShowLanguage"), true);
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastTranscriptTableShowCaptions"), true);
    QVERIFY(makeItem(1));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    NVLPodcastTranscript* transcript = m_fixture.item->podcastTranscripts().constFirst();
    // The numbers are the table's columns: 0 is the file, 1 the type, 2 the language and 3 the
    // captions.
    auto* caption = qobject_cast<NVLPodcastTranscriptCaptionTableCellView*>(editor->cellAt(0, 3));
    auto* language = qobject_cast<NVLPodcastTranscriptLanguageTableCellView*>(editor->cellAt(0, 2));
    auto* type = qobject_cast<NVLPodcastTranscriptTypeTableCellView*>(editor->cellAt(0, 1));
    QVERIFY(caption && language && type);

    caption->checkBox()->click();
    QCOMPARE(transcript->rel(), QStringLiteral("captions"));
    // Lets the event loop run between the clicks, as it would between those of a user. The undos
    // below expect one step for each click.
    QCoreApplication::processEvents();
    caption->checkBox()->click();
    QCoreApplication::processEvents();
    QVERIFY(transcript->rel().isEmpty());
    m_fixture.undo->undo();
    QCOMPARE(transcript->rel(), QStringLiteral("captions"));
    // Undo changes the transcript and not the check box, so this shows that the cell follows its
    // object.
    QVERIFY(caption->checkBox()->isChecked());
    m_fixture.undo->undo();
    QVERIFY(!caption->checkBox()->isChecked());
    QVERIFY(!m_fixture.undo->canUndo());

    // "Default" first, then the languages; choosing Default stores none.
    QCOMPARE(language->languagePopUp()->itemText(0), QStringLiteral("Default"));
    const int french = language->languagePopUp()->findData(QStringLiteral("fr"));
    // findData answers -1 for a missing entry, and 0 is Default. Anything above 1 means that
    // French is in the list with at least one other language before it.
    QVERIFY(french > 1);
    language->setLanguage(QStringLiteral("fr"));
    QCOMPARE(transcript->language(), QStringLiteral("fr"));
    QCOMPARE(language->languagePopUp()->currentIndex(), french);
    language->setLanguage(QString());
    QVERIFY(transcript->language().isNull() || transcript->language().isEmpty());
    QCOMPARE(language->languagePopUp()->currentIndex(), 0);
    // Choosing Default was a step of its own, so one undo leads back to French and not to the
    // state before it.
    m_fixture.undo->undo();
    QCOMPARE(transcript->language(), QStringLiteral("fr"));

    // The type: the accepted types offered, a change one step, the same value none.
    QCOMPARE(type->typeComboBox()->findText(QStringLiteral("application/x-subrip")) >= 0, true);
    // The step that chose French is still on the stack. It is cleared so that canUndo() below
    // speaks only of the type.
    m_fixture.undo->removeAllActions();
    // This is the type makeItem gave the transcript, so nothing changes and no step may be added.
    type->setType(QStringLiteral("text/vtt"));
    QVERIFY(!m_fixture.undo->canUndo());
    type->setType(QStringLiteral("text/html"));
    QCOMPARE(transcript->type(), QStringLiteral("text/html"));
    m_fixture.undo->undo();
    QCOMPARE(type->typeComboBox()->currentText(), QStringLiteral("text/vtt"));
    // An invalid type shows the error button with the transcript's message.
    type->setType(QStringLiteral("image/png"));
    // Setting the type does not by itself have to produce an error, so validation is run here to
    // fill errors().
    transcript->validate();
    QTRY_VERIFY(type->errorButton()->isVisible());
    // The errors are kept by property name. The popover must show this very text, so the test does
    // not repeat the wording.
    const QString message = transcript->errors().value(QStringLiteral("type")).toString();
    QVERIFY(!message.isEmpty());
    bool shown = false;
    // All labels are searched, so the popover may place the message wherever it likes.
    for (const QLabel* label : type->errorPopoverController()->findChildren<QLabel*>()) {
        shown = shown || label->text() == message;
    }
    QVERIFY(shown);
}

void TestTranscripts::reusedCellObservesOnlyItsTranscript()
{
    QVERIFY(makeItem(2));
    NVLPodcastTranscript* first = m_fixture.item->podcastTranscripts().at(0);
    NVLPodcastTranscript* second = m_fixture.item->podcastTranscripts().at(1);
    // The cells stand alone, without a table. Giving them a second object below is what happens
    // when a table reuses a cell for another row.
    NVLPodcastTranscriptFileTableCellView file;
    NVLPodcastTranscriptCaptionTableCellView caption;
    file.setObjectValue(first);
    caption.setObjectValue(first);
    file.setObjectValue(second);
    caption.setObjectValue(second);
    // This tells only that something is observed. Which transcript it is comes out of the changes
    // below.
    QVERIFY(file.isObservingObject() && caption.isObservingObject());
    // The first transcript is no longer theirs, so the cells must go on showing the second one,
    // whose address from makeItem is 1.vtt.
    first->setUrl(QUrl(QStringLiteral("https://example.org/changed.vtt")));
    first->setRel(QStringLiteral("captions"));
    QCOMPARE(file.urlField()->text(), QStringLiteral("https://example.org/1.vtt"));
    QVERIFY(!caption.checkBox()->isChecked());
    // The opposite check: a cell that had dropped all observation would have passed the part
    // above.
    second->setUrl(QUrl(QStringLiteral("https://example.org/second.vtt")));
    second->setRel(QStringLiteral("captions"));
    QCOMPARE(file.urlField()->text(), QStringLiteral("https://example.org/second.vtt"));
    QVERIFY(caption.checkBox()->isChecked());
    // Giving the cell no object has to end the observation, or it would still react to a
    // transcript it no longer shows.
    file.setObjectValue(nullptr);
    QVERIFY(!file.isObservingObject());
}

void TestTranscripts::fileCellMenuAndUploadRemoval()
{
    QVERIFY(makeItem(0));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    QVERIFY(editor->addTranscriptUploadsFromFileURLs({QUrl::fromLocalFile(fixture(QStringLiteral("episode.vtt")))}));
    auto* cell = qobject_cast<NVLPodcastTranscriptFileTableCellView*>(editor->cellAt(0, 0));
    QVERIFY(cell);
    // Prepared twice, as if the menu had been opened twice, to show that the cell's own entries
    // are not added again.
    cell->pathControl()->prepareMenu();
    cell->pathControl()->prepareMenu();
    QStringList titles;
    // Separators have no text, so they are written as a hyphen to make their place in the list
    // comparable.
    for (const QAction* action : cell->pathMenu()->actions()) {
        titles.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    // Ours once at the top, however often it opens; the path's own items follow.
    QCOMPARE(titles.count(QStringLiteral("Choose File…")), 1);
    QCOMPARE(titles.mid(0, 4), (QStringList{QStringLiteral("Choose File…"), QStringLiteral("Upload Settings…"),
                                            QStringLiteral("Remove Transcript Upload"), QStringLiteral("-")}));
    NVLPodcastTranscript* transcript = m_fixture.item->podcastTranscripts().constFirst();
    QVERIFY(transcript->upload());
    const QUrl address = transcript->url();
    // Choosing another file replaces the upload; a PDF is refused with the alert.
    cell->addTranscriptUploadFromFileURL(QUrl::fromLocalFile(fixture(QStringLiteral("episode.srt"))));
    const QUrl srt = QUrl::fromLocalFile(fixture(QStringLiteral("episode.srt")));
    // The old upload is replaced on the same transcript, and no second transcript is added.
    QCOMPARE(transcript->upload()->localFileURL(), srt);
    cell->addTranscriptUploadFromFileURL(QUrl::fromLocalFile(fixture(QStringLiteral("episode.pdf"))));
    QTRY_VERIFY(m_fixture.window->findChild<QMessageBox*>(QStringLiteral("transcriptUploadFailedAlert")));
    // The refused PDF must leave the SubRip upload in place, so the type has to be checked before
    // the old upload is given up.
    QCOMPARE(transcript->upload()->localFileURL(), srt);
    // Prepared again, as the upload has changed since and the menu should match the present state.
    cell->pathControl()->prepareMenu();
    for (QAction* action : cell->pathMenu()->actions()) {
        if (action->text() == QStringLiteral("Remove Transcript Upload")) {
            QVERIFY(action->isEnabled());
            action->trigger();
        }
    }
    // Also fails when the menu had no such command, since the loop above would then have triggered
    // nothing.
    QVERIFY(!transcript->upload());
    // Removing the upload may not turn an empty address into a filled one or the other way round.
    QCOMPARE(transcript->url().isEmpty(), address.isEmpty());
    // Without an upload there is no file path to show, so the cell offers the address field again.
    QVERIFY(cell->urlField()->isVisibleTo(cell));
}

void TestTranscripts::columnsAndHeight()
{
    QVERIFY(makeItem(0));
    NVLItemPodcastTranscriptsViewController* editor = openEditor();
    NVLTableView* table = editor->tableView();
    QVERIFY(table->isColumnHidden(TranscriptsTableModel::LanguageColumn));
    QVERIFY(table->isColumnHidden(TranscriptsTableModel::CaptionsColumn));
    // Empty: the header and one empty row.
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    // An empty table is as high as one with a single row, so rowHeight is counted once here
    // although there are no rows.
    QCOMPARE(table->height(), table->horizontalHeader()->sizeHint().height() + 2 + rowHeight);
    // The column has to appear at once in the open table, and the language column must not come
    // along with it.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastTranscriptTableShowCaptions"), true);
    QVERIFY(!table->isColumnHidden(TranscriptsTableModel::CaptionsColumn));
    QVERIFY(table->isColumnHidden(TranscriptsTableModel::LanguageColumn));
    QVERIFY(editor->addTranscriptUploadsFromFileURLs({QUrl::fromLocalFile(fixture(QStringLiteral("episode.vtt"))),
                                                      QUrl::fromLocalFile(fixture(QStringLiteral("episode.srt")))}));
    editor->addTranscriptURL();
    // Two uploads and one address make three rows, so the table has grown by two row heights since
    // it was empty. It grows with its rows and does not scroll.
    QCOMPARE(table->height(), table->horizontalHeader()->sizeHint().height() + 2 + 3 * rowHeight);
    // The widths are kept.
    table->setColumnWidth(TranscriptsTableModel::TypeColumn, 201);
    // The widths are stored as one list with the column number as index, and the new value must be
    // there as soon as the column is resized.
    QCOMPARE(nvl::UserDefaults::standardUserDefaults()
                 .arrayForKey(QStringLiteral("NVLPodcastTranscriptTable"))
                 .value(TranscriptsTableModel::TypeColumn)
                 .toInt(),
             201);
    saveScreenshot(*m_fixture.window, QStringLiteral("transcripts-table"));
}

void TestTranscripts::captionedRow()
{
    QVERIFY(makeItem(0));
    auto* row = m_fixture.open<NVLItemPodcastCaptionedViewController>(
        [](NVLFeedItem* item, QWidget* parent) { return new NVLItemPodcastCaptionedViewController(item, parent); });
    NVLPodcastItemAttributes* attributes = m_fixture.item->podcastAttributes();
    QVERIFY(attributes);
    QVERIFY(!row->checkBox()->isChecked());
    // The item is not captioned yet, so this changes nothing and must not add an undo step.
    row->setCloseCaptioned(false);
    QVERIFY(!m_fixture.undo->canUndo());
    row->checkBox()->click();
    QVERIFY(attributes->isCloseCaptioned());
    // The test never touches the check box from here on. Undo and redo act on the attributes, and
    // the box has to follow them.
    m_fixture.undo->undo();
    QVERIFY(!attributes->isCloseCaptioned());
    QVERIFY(!row->checkBox()->isChecked());
    m_fixture.undo->redo();
    QVERIFY(row->checkBox()->isChecked());
}

void TestTranscripts::rowsJoinTheItemForm()
{
    QVERIFY(makeItem(2));
    nvl::ManualClock clock;
    m_fixture.window = std::make_unique<QWidget>();
    TestEditorServices editorServices;
    WidgetTestServices alerts;
    EnclosureProbeNotifier probes;
    // Destroyed first, as it is declared last: the clock, services and notifier outlive it, and it
    // leaves the parent window before the fixture deletes that window.
    NVLItemEditViewController form(m_fixture.child.get(), m_fixture.item, clock, editorServices.services(clock, alerts),
                                   probes, m_fixture.window.get());
    form.resize(800, 900);
    m_fixture.window->show();
    auto* transcripts = form.findChild<NVLItemPodcastTranscriptsViewController*>();
    auto* captioned = form.findChild<NVLItemPodcastCaptionedViewController*>();
    QVERIFY(transcripts && captioned);
    QCOMPARE(transcripts->model()->rowCount(), 2);
    // The transcripts group shows while the feed's Podcast Index item settings ask for it.
    NVLPodcastIndexItemViewSettings* flags = m_fixture.item->feed()->itemViewSettings()->podcastIndexAttributes();
    QVERIFY(flags);
    // The flag belongs to the feed, and the item works out showTranscripts() from it, so one
    // change reaches the form through the item.
    flags->setTranscripts(true);
    QVERIFY(m_fixture.item->showTranscripts());
    // isVisibleTo asks whether the group would show within the form, whatever the state of the
    // window. The form may follow the flag a little later, so the answer is waited for.
    QTRY_VERIFY(transcripts->isVisibleTo(&form));
    flags->setTranscripts(false);
    QTRY_VERIFY(!transcripts->isVisibleTo(&form));
}

// As the class with Q_OBJECT is in a .cpp file, its moc output is included below.
QTEST_MAIN(TestTranscripts)
#include "tst_transcripts.moc"
