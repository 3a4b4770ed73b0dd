/*
 * Checks that a test process whose folders are redirected through environment variables writes
 * only inside them. initTestCase compares HOME with the home folder in the account's password
 * entry and stops the run when they coincide or one lies in the other's tree. The slots after it
 * create files in the standard locations, the container and the Trash, all under one shared file
 * name. realHomeIsUntouched then looks for that name in the real home; it has to stay last,
 * because Qt Test runs slots in the order they are declared.
 */
#include "platform/foundation/ContainerDirectory.h"
#include "platform/system/FreedesktopTrash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

// Every test runs in folders of its own (cmake/run-isolated-test.sh): what it writes to the
// standard locations, the container and the Trash stays there, and the real home folder (the
// account's, from the password database) never sees it.
class tst_TestIsolation final : public QObject {
    Q_OBJECT

    QString m_realHome;
    // Parent folder of HOME, set by initTestCase: HOME=/tmp/t/home gives /tmp/t, and the other
    // redirected folders must lie below it.
    QString m_testFolder;
    // Unique to each run, so a file left by an earlier run can neither satisfy nor break the final
    // check.
    const QString m_name = QStringLiteral("isolation-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    bool isInTestFolder(const QString& path) const
    {
        // Cleaning resolves ".." first, so /tmp/t/../x cannot pass as a path below /tmp/t.
        // Symbolic links are not followed.
        const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        // The added slash keeps /tmp/t2/x from matching /tmp/t. The second condition matters when
        // the test folder contains the real home: with HOME=/home/test the test folder is /home,
        // and /home/u/.config would pass the first condition alone.
        return clean.startsWith(m_testFolder + u'/') && !clean.startsWith(m_realHome + u'/');
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QStandardPaths puts the application name into its App and cache locations, so it is set
        // before any slot asks for them.
        QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
        QCoreApplication::setOrganizationDomain(QStringLiteral("corvantine.com"));
        // The password entry does not depend on HOME, which is the very variable under test.
        const passwd* account = getpwuid(getuid());
        QVERIFY(account && account->pw_dir);
        m_realHome = QDir::cleanPath(QString::fromLocal8Bit(account->pw_dir));
        const QString home = QDir::cleanPath(qEnvironmentVariable("HOME"));
        // Nothing is written before this holds: run directly, the test would write into the real home.
        if (home.isEmpty() || home == m_realHome || (home + u'/').startsWith(m_realHome + u'/')) {
            // A failure in initTestCase makes Qt Test skip the other slots, so none of the writes
            // below happens.
            QFAIL("HOME is the real home folder: run this test through ctest (nivolo_add_test isolates it)");
        }
        m_testFolder = QFileInfo(home).path();
    }

    void everyFolderIsTheTestsOwn_data()
    {
        QTest::addColumn<QString>("variable");
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                 "NIVOLO_CONTAINER_DIR"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }
    void everyFolderIsTheTestsOwn()
    {
        QFETCH(QString, variable);
        const QString path = qEnvironmentVariable(variable.toLatin1().constData());
        QVERIFY2(isInTestFolder(path), qPrintable(variable + QStringLiteral("=") + path));
        QVERIFY(QFileInfo(path).isDir());
    }

    void writesStayInTheTestsFolders_data()
    {
        QTest::addColumn<QString>("folder");
        for (const auto location :
             {QStandardPaths::AppConfigLocation, QStandardPaths::GenericConfigLocation, QStandardPaths::AppDataLocation,
              QStandardPaths::GenericDataLocation, QStandardPaths::CacheLocation, QStandardPaths::GenericCacheLocation,
              QStandardPaths::RuntimeLocation}) {
            // The enum's number keeps the row names distinct even where two locations share a
            // display name.
            QTest::newRow(qPrintable(QStandardPaths::displayName(location) + QString::number(int(location))))
                << QStandardPaths::writableLocation(location);
        }
        QTest::newRow("container") << nvl::containerDirectory();
    }
    void writesStayInTheTestsFolders()
    {
        QFETCH(QString, folder);
        // Checked before mkpath and open, so a misdirected location fails its row without anything
        // being created there.
        QVERIFY2(isInTestFolder(folder), qPrintable(folder));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + u'/' + m_name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("written by a test") > 0);
    }

    void trashStaysInTheTestsFolders()
    {
        const QString path = QDir::tempPath() + u'/' + m_name;
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        nvl::FreedesktopTrash trash;
        auto moved = trash.moveToTrash(path);
        // error() may be read only when there is no value, hence the conditional around the
        // message.
        QVERIFY2(moved.has_value(), moved ? "" : qPrintable(moved.error().debugDescription()));
        QVERIFY2(isInTestFolder(*moved), qPrintable(*moved));
        // The trash specification keeps trashed files in Trash/files below the data folder, so the
        // returned path must begin there.
        QVERIFY(moved->startsWith(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/")));
    }

    // Where the writes above would land without the isolation: none of them is there.
    void realHomeIsUntouched()
    {
        // Lists the base folders as well as the application's own, since the generic locations
        // above receive the file directly.
        const QStringList places{QStringLiteral("/.config"),
                                 QStringLiteral("/.config/Nivolo"),
                                 QStringLiteral("/.config/corvantine.com"),
                                 QStringLiteral("/.local/share"),
                                 QStringLiteral("/.local/share/Nivolo"),
                                 QStringLiteral("/.local/share/corvantine.com/Nivolo"),
                                 QStringLiteral("/.local/share/Trash/files"),
                                 QStringLiteral("/.cache"),
                                 QStringLiteral("/.cache/Nivolo"),
                                 QStringLiteral("/.cache/corvantine.com/Nivolo"),
                                 QStringLiteral("/.local/share/K3P9T2M5QZ.com.corvantine.Nivolo")};
        for (const QString& place : places) {
            const QString path = m_realHome + place + u'/' + m_name;
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        }
    }
};

QTEST_GUILESS_MAIN(tst_TestIsolation)
#include "tst_testisolation.moc"
