// Feed ▸ Replace Links… in the running application: the sheet opens with the old prefix from the
// selection when it holds a web address, beeps and stays while an address is missing, rewrites the
// feed (the exported feed shows the new links) and keeps its values for the next showing. A failed
// library save ends in the quit. The sheet's and the cloud alerts' pictures go to the screenshot
// folder.

#include "ApplicationLauncher.h"
#include "ScreenshotFile.h"

#include "app/NVLLibraryController.h"
#include "app/NVLReplaceLinksController.h"
#include "appcore/CloudAlerts.h"
#include "appcore/LibraryWindowCommands.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/Alert.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

using Command = LibraryWindowCommands::Command;

class ReplaceLinksSheetTest final : public QObject {
    Q_OBJECT

private:
    ApplicationLauncher m_launcher;

    static NVLReplaceLinksController* openSheet(NVLLibraryController* window)
    {
        QAction* action = window->action(Command::ReplaceLinks);
        if (!action || !action->isEnabled()) {
            return nullptr;
        }
        action->trigger();
        auto* sheet = window->findChild<NVLReplaceLinksController*>(QStringLiteral("replaceLinksSheet"));
        return sheet && QTest::qWaitForWindowExposed(sheet) ? sheet : nullptr;
    }

    static void type(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
    }

private Q_SLOTS:
    void replaceLinksRewritesTheFeed()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLLibraryController* window = delegate->libraryController();
        window->importFeedFiles(
            {QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/replacelinks/harbour.xml"))});
        NVLFeed* feed = window->selectedFeed();
        QVERIFY(feed);
        QVERIFY(window->action(Command::ReplaceLinks)->toolTip().indexOf(QStringLiteral("not part")) < 0);
        NVLReplaceLinksController* sheet = openSheet(window);
        QVERIFY(sheet);
        QVERIFY(sheet->includeDescriptionsBox()->isChecked());
        QVERIFY(sheet->allItemsBox()->isChecked());

        // Only a web address beginning "http://" (or an address that is no file) fills the field.
        QMimeData https;
        https.setText(QStringLiteral("https://elsewhere.example.net/"));
        sheet->prefillFromMimeData(&https);
        QVERIFY(sheet->findField()->text().isEmpty());
        QMimeData selected;
        selected.setText(QStringLiteral("HTTP://OLD.example.org/"));
        sheet->prefillFromMimeData(&selected);
        QCOMPARE(sheet->findField()->text(), QStringLiteral("http://old.example.org/"));

        // No new address: a beep, the sheet stays and nothing changes.
        auto* replace = sheet->findChild<QPushButton*>(QStringLiteral("replaceButton"));
        QVERIFY(replace);
        replace->click();
        QVERIFY(sheet->isVisible());
        QCOMPARE(feed->channel()->link().toString(), QStringLiteral("http://old.example.org/harbour/"));
        type(sheet->replaceField(), QStringLiteral("https://new.example.com/"));
        saveScreenshot(*sheet, QStringLiteral("replace-links-sheet"));
        replace->click();
        QTRY_VERIFY(!sheet->isVisible());
        QCOMPARE(feed->channel()->link().toString(), QStringLiteral("https://new.example.com/harbour/"));
        QCOMPARE(feed->items().at(0)->enclosure()->url().toString(QUrl::FullyEncoded),
                 QStringLiteral("https://new.example.com/Media/First%20Episode.MP3"));
        // One undo step takes the whole rewrite back, and redo brings it again.
        QTest::qWait(1); // the event's undo group closes
        nvl::UndoManager* undo = feed->managedObjectContext()->undoManager();
        QVERIFY(undo && undo->canUndo());
        QCOMPARE(undo->undoActionName(), QStringLiteral("Replace Links"));
        undo->undo();
        QCOMPARE(feed->channel()->link().toString(), QStringLiteral("http://old.example.org/harbour/"));
        QCOMPARE(feed->items().at(0)->enclosure()->url().toString(QUrl::FullyEncoded),
                 QStringLiteral("http://old.example.org/Media/First%20Episode.MP3"));
        undo->redo();
        QCOMPARE(feed->channel()->link().toString(), QStringLiteral("https://new.example.com/harbour/"));
        const auto exported = NVLFeedXMLWriter::data(*feed);
        QVERIFY(exported);
        QVERIFY(exported->contains("<link>https://new.example.com/harbour/first.html</link>"));
        QVERIFY(!exported->contains("http://old.example.org/harbour/first.html"));

        // The next showing keeps the values; Cancel changes nothing.
        sheet = openSheet(window);
        QVERIFY(sheet);
        QCOMPARE(sheet->findField()->text(), QStringLiteral("http://old.example.org/"));
        QCOMPARE(sheet->replaceField()->text(), QStringLiteral("https://new.example.com/"));
        sheet->reject();
        QTRY_VERIFY(!sheet->isVisible());
        QVERIFY(m_launcher.quit(*delegate));
    }

    // "Cannot save library." has Quit alone, and Quit runs the normal quit.
    void failedSaveQuits()
    {
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        m_launcher.interaction().alertsShown.clear();
        // The saves that fail while the alert is up bring no second one.
        const nvl::Error full(QStringLiteral("NSCocoaErrorDomain"), 640, QStringLiteral("The disk is full."));
        delegate->libraryManagerDidFailToSave(nullptr, full);
        delegate->libraryManagerDidFailToSave(nullptr, full);
        QTRY_VERIFY(m_launcher.hasExited());
        const auto& shown = m_launcher.interaction().alertsShown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).name, QStringLiteral("saveFailureAlert"));
        QCOMPARE(shown.at(0).message, QStringLiteral("Cannot save library."));
        QCOMPARE(shown.at(0).informativeText, QStringLiteral("The disk is full."));
    }

    void alertPictures()
    {
        QMessageBox* use = Alert::show(CloudAlerts::useCloudSync(false, false), nullptr, {});
        QVERIFY(QTest::qWaitForWindowExposed(use));
        QVERIFY(use->checkBox());
        saveScreenshot(*use, QStringLiteral("use-cloud-sync-alert"));
        use->reject();
        QMessageBox* merge = Alert::show(CloudAlerts::mergeOrReplace(), nullptr, {});
        QVERIFY(QTest::qWaitForWindowExposed(merge));
        QCOMPARE(merge->buttons().size(), 3);
        saveScreenshot(*merge, QStringLiteral("merge-or-replace-alert"));
        merge->reject();
    }
};

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    usePrivateFolders(home);
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
    ReplaceLinksSheetTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replacelinkssheet.moc"
