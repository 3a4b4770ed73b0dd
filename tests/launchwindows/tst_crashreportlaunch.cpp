/*
 * Launches the application in process through ApplicationLauncher with a planted crash report, and
 * again with a check executable that does not exist. The report must appear in the interaction's
 * list of shown logs exactly once, counted after each of two launches; the absent executable must
 * cost no more than a warning. main() points HOME and the private folders at a temporary directory
 * before QApplication is constructed.
 */
#include "app/ApplicationLauncher.h"
#include "interchange/CrashLogRequest.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class CrashReportLaunchTest final : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher{20000};

private Q_SLOTS:
    void reportOfferedOnce()
    {
        const QString reports =
            nvl::interchange::CrashLogFolders::crashLogFolders(nvl::interchange::CrashLogFolders::logFolder())
                .constLast();
        QVERIFY(QDir().mkpath(reports));
        QFile report(reports + QStringLiteral("/Nivolo-2026-12-19-101500.ips"));
        QVERIFY(report.open(QIODevice::WriteOnly));
        // The header line carries the version this test was built with, so the report belongs to
        // the running build.
        report.write(R"({"app_name":"Nivolo","build_version":")" + QByteArray(NIVOLO_VERSION) +
                     R"("}
Signal: SIGSEGV (11)
)");
        report.close();
        m_launcher.crashReportCheck =
            CVNCrashReportCheck::Configuration{QStringLiteral(CRASHLET_EXECUTABLE), std::chrono::seconds(10)};
        for (int launch = 0; launch < 2; ++launch) {
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            // Checked after both launches, so a repeated entry fails just as a missing one does.
            QCOMPARE(m_launcher.interaction().crashLogsShown.size(), 1);
            QVERIFY(m_launcher.interaction().crashLogsShown.constFirst().contains(QStringLiteral("Signal: SIGSEGV")));
            QVERIFY(m_launcher.quit(*delegate));
        }
    }

    void failingHelperOnlyLogs()
    {
        m_launcher.crashReportCheck =
            CVNCrashReportCheck::Configuration{QStringLiteral("/nonexistent/crashlet"), std::chrono::milliseconds(500)};
        // Must be registered before launch(); QTest also fails the function if the announced
        // warning never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error checking for crash report: ")));
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        QVERIFY(m_launcher.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    usePrivateFolders(home);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    QApplication::setApplicationVersion(QStringLiteral(NIVOLO_VERSION));
    CrashReportLaunchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_crashreportlaunch.moc"
