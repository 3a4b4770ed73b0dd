#include "ApplicationLauncher.h"
#include "ItemWindowInput.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "itemeditor/NVLItemWindowController.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "widgets/NVLItemEditorErrorPopoverController.h"

#include <QLineEdit>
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
    void typedURLNamingItsTypeNeedsNoType_data();
    void typedURLNamingItsTypeNeedsNoType();

private:
    // Imports the fixture, selects its item at the row in the list and opens it with Return; the
    // shown window, or null.
    static NVLItemWindowController* openImported(NVLAppDelegate& delegate, const QString& fixture, int row,
                                                 NVLFeedItem** opened);

    ApplicationLauncher m_launcher;
};

NVLItemWindowController* EnclosureTypesTest::openImported(NVLAppDelegate& delegate, const QString& fixture, int row,
                                                          NVLFeedItem** opened)
{
    NVLLibraryController* window = delegate.libraryController();
    window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/") + fixture)});
    NVLFeed* feed = window->selectedFeed();
    NVLFeedItem* item = feed ? feed->items().value(row) : nullptr;
    auto* list = window->findChild<QListView*>(QStringLiteral("itemsList"));
    if (!item || !list) {
        return nullptr;
    }
    if (opened) {
        *opened = item;
    }
    window->itemsController()->selectItems({item});
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    NVLItemWindowController* controller = delegate.itemWindowManager()->windowControllerForItem(item, false);
    return controller && QTest::qWaitForWindowExposed(controller) ? controller : nullptr;
}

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
    NVLFeedItem* item = nullptr;
    NVLItemWindowController* opened = openImported(*delegate, fixture, row, &item);
    QVERIFY(opened);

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

void EnclosureTypesTest::typedURLNamingItsTypeNeedsNoType_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("missing");
    QTest::newRow("an MP3 file") << QStringLiteral("http://tides.example.org/ep7.mp3") << false;
    QTest::newRow("a server script") << QStringLiteral("http://tides.example.org/get.php?ep=7") << true;
}

// A URL typed over an episode's that left the type empty: the feed will carry the type the new
// file name names, so the window asks for none; a script's address still names nothing.
void EnclosureTypesTest::typedURLNamingItsTypeNeedsNoType()
{
    QFETCH(QString, address);
    QFETCH(bool, missing);
    auto delegate = m_launcher.launch();
    QVERIFY(delegate);
    NVLItemWindowController* opened =
        openImported(*delegate, QStringLiteral("enclosure-type-not-told.xml"), 0, nullptr);
    QVERIFY(opened);
    const auto visibleChild = [opened]<typename Widget>(Widget*, const QString& name) -> Widget* {
        for (Widget* candidate : opened->findChildren<Widget*>(name)) {
            if (candidate->isVisible()) {
                return candidate;
            }
        }
        return nullptr;
    };
    QTRY_VERIFY(visibleChild(static_cast<QToolButton*>(nullptr), QStringLiteral("typeErrorButton")));

    auto* urlField = visibleChild(static_cast<QLineEdit*>(nullptr), QStringLiteral("enclosureURLField"));
    QVERIFY(urlField);
    QVERIFY(QTest::qWaitForWindowActive(opened));
    ItemWindowInput::typeInto(urlField, address);
    QTest::keyClick(urlField, Qt::Key_Tab);
    // The window edits its own copy of the item until it is saved.
    const NVLItemEnclosure* edited = opened->item()->enclosure();
    QTRY_COMPARE(edited->url().toString(), address);
    QVERIFY(edited->type().isEmpty());
    if (missing) {
        QTRY_VERIFY(visibleChild(static_cast<QToolButton*>(nullptr), QStringLiteral("typeErrorButton")));
    } else {
        QTRY_VERIFY(!visibleChild(static_cast<QToolButton*>(nullptr), QStringLiteral("typeErrorButton")));
        QCOMPARE(edited->typeToPublish(), QStringLiteral("audio/mpeg"));
    }
    // Closed with Don't Save (Close Anyway, where the type is still missing).
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("saveChangesAlert"), {2, false});
    m_launcher.interaction().alertAnswers.insert(QStringLiteral("invalidItemAlert"), {1, false});
    opened->performClose();
    QTRY_COMPARE(delegate->itemWindowManager()->numberOfWindows(), 0);
    m_launcher.interaction().alertAnswers.clear();
    QVERIFY(m_launcher.quit(*delegate));
}

int main(int argc, char* argv[])
{
    return runInPrivateFolders<EnclosureTypesTest>(argc, argv);
}

#include "tst_enclosuretypes.moc"
