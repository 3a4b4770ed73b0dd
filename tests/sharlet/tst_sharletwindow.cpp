// Sharlet's window as a user drives it: typing a title, picking a feed with the keyboard, Send
// and Cancel; and its pictures for a reviewer (build/<preset>/screenshots/sharlet-window-*.png,
// offscreen, Fusion style, DejaVu fonts).

#include "interchange/ImportFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "sharlet/NVLShareTextView.h"
#include "sharlet/NVLShareViewController.h"
#include "sharlet/NVLShareWindow.h"

#include "ScreenshotFile.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

// Qt Test calls init and cleanup around each test slot, so every test starts with an empty
// container folder and fresh defaults. A test writes its feeds first, then builds a controller,
// then the window, which refers to that controller and so is declared after it.
class SharletWindowTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<UserDefaults> m_defaults;

    // Has to match NIVOLO_CONTAINER_DIR as init sets it, with the Nivolo folder below it.
    QString exchange() const { return m_directory->filePath(QStringLiteral("container/Nivolo")); }

    // Writes the feed list the pop-up is filled from. Identifiers derive from names, so "Release
    // Notes" becomes "ID-Release Notes", which typeChooseAndSend expects later. A QVERIFY that
    // fails in here leaves this helper, not the calling test.
    void writeFeeds(const QStringList& names)
    {
        QVariantList feeds;
        for (const QString& name : names) {
            feeds.append(QVariantMap{{QStringLiteral("Name"), name}, {QStringLiteral("Identifier"), u"ID-"_qs + name}});
        }
        QVERIFY(QDir().mkpath(exchange() + QStringLiteral("/Sharlet")));
        QVERIFY(QDir().mkpath(exchange() + QStringLiteral("/Imports")));
        QVERIFY(PropertyListSerialization::writePropertyList(
            QVariantMap{{QStringLiteral("Info"), QVariantMap{{QStringLiteral("UseCloud"), false}}},
                        {QStringLiteral("Feeds"), feeds}},
            exchange() + QStringLiteral("/Sharlet/LibraryInfo.plist"), PropertyListFormat::Binary));
    }

    // The controller gets a bare pointer to m_defaults, so it must be gone before cleanup resets
    // them. Call writeFeeds beforehand when the test needs feeds in the pop-up.
    std::unique_ptr<NVLShareViewController> makeController()
    {
        NVLShareViewController::Configuration configuration;
        configuration.defaults = m_defaults.get();
        auto controller = std::make_unique<NVLShareViewController>(configuration);
        controller->updateFeedPopUp();
        return controller;
    }

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        // Set before a test makes its controller, so the window works on the temporary folder and
        // not on the user's own container.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory->filePath(QStringLiteral("container")).toUtf8());
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("sharlet.ini")));
    }

    void cleanup()
    {
        // The defaults go first because their file lies in the directory that the next line
        // deletes.
        m_defaults.reset();
        m_directory.reset();
    }

    void typeChooseAndSend()
    {
        writeFeeds({QStringLiteral("Harbour Notes"), QStringLiteral("Release Notes")});
        auto controller = makeController();
        NVLShareWindow window(*controller);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Feeds are there but the title is still empty, and that alone keeps Send off; typing the
        // title turns it on below.
        QVERIFY(!window.sendButton()->isEnabled());
        window.titleField()->setFocus();
        QTest::keyClicks(window.titleField(), QStringLiteral("A page"));
        QVERIFY(window.sendButton()->isEnabled());
        QTest::keyClicks(window.linkField(), QStringLiteral("https://example.com/a"));
        window.feedPopUp()->setFocus();
        // One step down from the first row, "Harbour Notes", lands on "Release Notes".
        QTest::keyClick(window.feedPopUp(), Qt::Key_Down);
        QCOMPARE(controller->selectedFeedIdentifier(), QStringLiteral("ID-Release Notes"));
        QTest::keyClicks(window.textView(), QStringLiteral("Worth a look."));
        // The typed text reaches the controller at once, without leaving the text view or pressing
        // Send.
        QCOMPARE(controller->itemDescription(), QStringLiteral("Worth a look."));
        // A spy records just the signals sent after it is made, so it has to come before the
        // click.
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        QTest::mouseClick(window.sendButton(), Qt::LeftButton);
        QCOMPARE(completed.size(), 1);
        QCOMPARE(window.result(), int(QDialog::Accepted));
        // Reads the import back from disk, so the checks below cover the written file and not the
        // controller's memory.
        auto import = PropertyListSerialization::propertyListWithContentsOfFile(controller->lastImportFilePath());
        QVERIFY(import);
        QCOMPARE(import->toMap().value(QStringLiteral("title")).toString(), QStringLiteral("A page"));
        QCOMPARE(import->toMap().value(QStringLiteral("link")).toString(), QStringLiteral("https://example.com/a"));
        QCOMPARE(import->toMap().value(QStringLiteral("feedIdentifier")).toString(),
                 QStringLiteral("ID-Release Notes"));
    }

    void escapeCancels()
    {
        writeFeeds({QStringLiteral("Harbour Notes")});
        auto controller = makeController();
        NVLShareWindow window(*controller);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy completed(controller.get(), &NVLShareViewController::completed);
        QTest::keyClick(&window, Qt::Key_Escape);
        QCOMPARE(completed.size(), 1);
        // The signal's first argument is the status; the spy keeps it as a QVariant, hence toInt.
        QCOMPARE(completed.constFirst().constFirst().toInt(), NVLShareViewController::CancelledStatus);
        QVERIFY(!window.isVisible());
        // Cancelling must leave no import behind for the app to pick up.
        QVERIFY(QDir(exchange() + QStringLiteral("/Imports")).isEmpty());
    }

    void screenshots()
    {
        writeFeeds({QStringLiteral("Harbour Notes"), QStringLiteral("Release Notes")});
        {
            // The inner block ends the first window and controller before their exchange folder is
            // removed.
            auto controller = makeController();
            controller->getTitleAndURL(
                ShareInput::fromArguments({"sharlet", "--title", "Tides and timetables of the north harbour", "--url",
                                           "https://harbour.example.com/tides"})
                    .input.value());
            NVLShareWindow window(*controller);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            saveScreenshot(window, QStringLiteral("sharlet-window-filled"));
        }
        // Takes away the feed list too, so the second controller finds no feeds to offer.
        QVERIFY(QDir(exchange()).removeRecursively());
        {
            auto controller = makeController();
            controller->getTitleAndURL(
                ShareInput::fromArguments({"sharlet", "--title", "A page", "--url", "https://example.com/a"})
                    .input.value());
            NVLShareWindow window(*controller);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Title and link are both given here, so it is the lack of a feed that keeps Send off.
            QVERIFY(!window.sendButton()->isEnabled());
            saveScreenshot(window, QStringLiteral("sharlet-window-no-feed"));
        }
    }
};

int main(int argc, char* argv[])
{
    // Qt reads these variables while QApplication is being constructed; set any later they would
    // have no effect on the platform or the scale.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    SharletWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharletwindow.moc"
