/*
 * Checks when the "what's new" window appears and renders the launch-time windows for screenshots.
 * gate() runs WhatsNewGate over a table of versions and stored flags, while the window tests show
 * the real widgets, wait for them to be exposed and save an image. init() gives each run,
 * including each table row, an empty defaults file in a fresh directory, so flags written by one
 * run cannot decide the next.
 */
#include "app/CVNCrashReportWindow.h"
#include "app/NVLWhatsNewController.h"
#include "app/ScriptedUserInteraction.h"
#include "appcore/SupportRequest.h"
#include "appcore/WhatsNewGate.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/Alert.h"

#include "ScreenshotFile.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

class LaunchWindowsTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_directory;
    std::unique_ptr<UserDefaults> m_defaults;

private Q_SLOTS:
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        m_defaults = std::make_unique<UserDefaults>(m_directory->filePath(QStringLiteral("defaults.ini")));
    }

    void cleanup()
    {
        // The defaults go before the directory that holds their file.
        m_defaults.reset();
        m_directory.reset();
    }

    void gate_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("seen40");
        QTest::addColumn<bool>("seen46");
        QTest::addColumn<bool>("firstRun");
        // The two enums travel through the table as int and are cast the same way in gate() before
        // they are compared.
        QTest::addColumn<int>("atLaunch");
        QTest::addColumn<int>("variant");
        using A = WhatsNewGate::AtLaunch;
        using V = WhatsNewGate::Variant;
        QTest::newRow("upgrader from 4.0") << "4.6.1" << true << false << false << int(A::Show) << int(V::Upgraders);
        QTest::newRow("never seen") << "4.6" << false << false << false << int(A::Show) << int(V::Everyone);
        QTest::newRow("seen already") << "4.6" << true << true << false << int(A::Nothing) << int(V::Upgraders);
        QTest::newRow("first run") << "4.6" << false << false << true << int(A::Suppress) << int(V::Everyone);
        QTest::newRow("another release") << "5.0.0" << true << false << false << int(A::Nothing) << int(V::Everyone);
        // Expects the same result as 4.6, although 4.60 is another number: the beginning of the
        // version text decides, whereas 5.0.0 above shows nothing.
        QTest::newRow("4.60 begins with the gate")
            << "4.60" << false << false << false << int(A::Show) << int(V::Everyone);
    }

    void gate()
    {
        QFETCH(QString, version);
        QFETCH(bool, seen40);
        QFETCH(bool, seen46);
        QFETCH(bool, firstRun);
        QFETCH(int, atLaunch);
        QFETCH(int, variant);
        // A flag is stored only when the row says true, so an unseen version is an absent key, not
        // a stored false.
        if (seen40) {
            m_defaults->setValue(WhatsNewGate::VersionUpdate40ShownKey, true);
        }
        if (seen46) {
            m_defaults->setValue(WhatsNewGate::VersionUpdate46ShownKey, true);
        }
        WhatsNewGate gate(version, *m_defaults);
        QCOMPARE(int(gate.atLaunch(firstRun)), atLaunch);
        QCOMPARE(int(gate.variant()), variant);
        // Once shown (or suppressed), never again by itself.
        gate.suppressCurrentVersionUpdateInfo();
        QCOMPARE(gate.atLaunch(false), WhatsNewGate::AtLaunch::Nothing);
        // The 4.0 flag must be set afterwards even in rows that began without it.
        QVERIFY(m_defaults->boolForKey(WhatsNewGate::VersionUpdate40ShownKey));
    }

    void whatsNewWindows()
    {
        WhatsNewGate gate(QStringLiteral("4.6"), *m_defaults);
        NVLWhatsNewController everyone(gate.variant());
        everyone.showWindow(gate);
        QVERIFY(QTest::qWaitForWindowExposed(&everyone));
        saveScreenshot(everyone, QStringLiteral("whats-new-window"));
        // showWindow() has recorded the window as seen through the gate. The second controller
        // depends on this: variant() is asked again below and now answers Upgraders.
        QVERIFY(!gate.shouldShowVersionUpdateInfo());
        QTest::keyClick(&everyone, Qt::Key_Escape);
        QVERIFY(!everyone.isVisible());

        // After it was seen, the menu command shows the upgraders' page.
        NVLWhatsNewController upgraders(gate.variant());
        QCOMPARE(upgraders.variant(), WhatsNewGate::Variant::Upgraders);
        upgraders.showWindow(gate);
        QVERIFY(QTest::qWaitForWindowExposed(&upgraders));
        saveScreenshot(upgraders, QStringLiteral("whats-new-upgraders-window"));
    }

    void supportAlert()
    {
        ScriptedUserInteraction interaction;
        SupportRequest::Configuration configuration;
        configuration.logFolder = m_directory->filePath(QStringLiteral("Logs"));
        configuration.supportPage = QUrl(QStringLiteral("https://example.com/support"));
        SupportRequest request(configuration, interaction);
        QMessageBox* box = Alert::show(request.supportAlert(), nullptr, {});
        QVERIFY(QTest::qWaitForWindowExposed(box));
        saveScreenshot(*box, QStringLiteral("get-support-alert"));
        box->reject();
    }

    void crashReportWindow()
    {
        // Rules of 80 asterisks frame the file name, followed by the JSON header and the text of
        // the report. The content is fixed, so the screenshot does not depend on a real crash.
        const QString stars(80, u'*');
        const QString report =
            QStringLiteral("\n\n") + stars + QStringLiteral("\nNivolo-2026-12-19-101500.ips\n\n") + stars +
            QStringLiteral("\n\n{\"app_name\":\"Nivolo\",\"build_version\":\"5.0.0\",\"timestamp\":"
                           "\"2026-12-19 10:15:00 +0000\"}\n\nSignal: SIGSEGV (11)\nFault "
                           "address: 0x0\nThread: 4242 (main thread)\n\nBacktrace:\n"
                           "nivolo(+0x6e8a)[0x5585044eae8a]\n/lib/x86_64-linux-gnu/libc.so.6(+0x3c050)"
                           "[0x7f3bd265a050]\n");
        CVNCrashReportWindow window(report, false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        saveScreenshot(window, QStringLiteral("crash-report-window-with-report"));
    }
};

int main(int argc, char* argv[])
{
    // Qt reads both variables while QApplication is constructed, so they have to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", "1");
    QApplication application(argc, argv);
    // Registers the resource by hand, which Qt requires when resources are compiled into a static
    // library.
    Q_INIT_RESOURCE(NivoloApp);
    // A fixed style and font keep the desktop's own settings out of the screenshots.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    LaunchWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_launchwindows.moc"
