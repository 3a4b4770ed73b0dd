#include "ApplicationLauncher.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QListView>
#include <QTest>
#include <QToolButton>

// An imported enclosure whose type neither the feed nor its file name tells, seen where a person
// meets it before publishing: the item window's enclosure shows the missing type's message. One
// whose file name tells its type shows none.
class EnclosureTypesTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void missingTypeShowsInTheItemWindow_data();
    void missingTypeShowsInTheItemWindow();

private:
    ApplicationLauncher m_launcher;
};

void EnclosureTypesTest::missingTypeShowsInTheItemWindow_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("row");
    // Empty: the type is known and no message shows.
    QTest::addColumn<QString>("message");
    const QString missing = QStringLiteral("Enter the MIME Type of the enclosure, or fetch the URL\u2019s attributes.");
    QTest::newRow("appcast update served by a page") << QStringLiteral("enclosure-downloads.xml") << 5 << missing;
    QTest::newRow("appcast archive") << QStringLiteral("enclosure-downloads.xml") << 0 << QString();
    QTest::newRow("podcast episode served by a script")
        << QStringLiteral("enclosure-type-not-told.xml") << 0 << missing;
}

void EnclosureTypesTest::missingTypeShowsInTheItemWindow()
{
    QFETCH(QString, fixture);
    QFETCH(int, row);
    QFETCH(QString, message);
    auto delegate = m_launcher.launch();
    QVERIFY(delegate);
    NVLLibraryController* window = delegate->libraryController();
    window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/") + fixture)});
    NVLFeed* feed = window->selectedFeed();
    QVERIFY(feed);
    NVLFeedItem* item = feed->items().value(row);
    QVERIFY(item);

    // Selected in the list and opened with Return.
    window->itemsController()->selectItems({item});
    auto* list = window->findChild<QListView*>(QStringLiteral("itemsList"));
    QVERIFY(list);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    NVLItemWindowController* opened = delegate->itemWindowManager()->windowControllerForItem(item, false);
    QVERIFY(opened);
    QVERIFY(QTest::qWaitForWindowExposed(opened));

    // The window holds a standard and a podcast enclosure box; the feed's kind shows one of them.
    const auto shownTypeError = [opened]() -> QToolButton* {
        for (QToolButton* button : opened->findChildren<QToolButton*>(QStringLiteral("typeErrorButton"))) {
            if (button->isVisible()) {
                return button;
            }
        }
        return nullptr;
    };
    if (message.isEmpty()) {
        QVERIFY(!item->enclosure()->type().isEmpty());
        QVERIFY(!shownTypeError());
    } else {
        QTRY_VERIFY(shownTypeError());
        QToolButton* typeError = shownTypeError();
        QTest::mouseClick(typeError, Qt::LeftButton);
        NVLItemEditorErrorPopoverController* popover = nullptr;
        QTRY_VERIFY([&] {
            for (auto* candidate : opened->findChildren<NVLItemEditorErrorPopoverController*>(
                     QStringLiteral("manualEnclosureErrorPopover"))) {
                if (candidate->isVisible()) {
                    popover = candidate;
                }
            }
            return popover != nullptr;
        }());
        QCOMPARE(popover->title(), message);
        popover->hide();
    }
    opened->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    QVERIFY(m_launcher.quit(*delegate));
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<EnclosureTypesTest>(argc, argv);
}

#include "tst_enclosuretypes.moc"
