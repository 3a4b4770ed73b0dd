// Revealing a file: the file manager on a private bus receives ShowItems with the file's URI; with
// no file manager on the bus, or no bus at all, the file's folder is opened instead.
#include "platform/system/FileManagerReveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

// Stands for the desktop's file manager: keeps the URIs it was asked to show.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId)
        shown += uris;
        Q_EMIT didShow();
    }

Q_SIGNALS:
    void didShow();
};

} // namespace

class FileManagerRevealTest final : public QObject {
    Q_OBJECT

private:
    QProcess m_bus;
    QString m_address;

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(m_bus.waitForStarted());
        QTRY_VERIFY(m_bus.canReadLine());
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    void fileManagerShowsTheFile()
    {
        // The file manager and the application each have their own connection, as on a desktop.
        QDBusConnection managerBus = QDBusConnection::connectToBus(m_address, QStringLiteral("manager"));
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("reveal"));
        QVERIFY(bus.isConnected());
        FakeFileManager manager;
        QVERIFY(managerBus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                          QDBusConnection::ExportAllSlots));
        QVERIFY(managerBus.registerService(QStringLiteral("org.nivolo.TestFileManager")));
        QList<QUrl> opened;
        const FileManagerReveal reveal([&opened](const QUrl& folder) { opened.append(folder); }, bus,
                                       QStringLiteral("org.nivolo.TestFileManager"));
        QSignalSpy shown(&manager, &FakeFileManager::didShow);
        reveal.reveal({QUrl::fromLocalFile(QStringLiteral("/home/u/keys/dsa priv.pem")),
                       QUrl(QStringLiteral("https://example.com/not-local"))});
        QVERIFY(shown.wait());
        QCOMPARE(manager.shown, QStringList{QStringLiteral("file:///home/u/keys/dsa%20priv.pem")});
        QTest::qWait(50);
        QVERIFY(opened.isEmpty());
        managerBus.unregisterService(QStringLiteral("org.nivolo.TestFileManager"));
    }

    void folderOpenedWhenNoFileManagerAnswers()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("nobody"));
        QList<QUrl> opened;
        const FileManagerReveal reveal([&opened](const QUrl& folder) { opened.append(folder); }, bus,
                                       QStringLiteral("org.nivolo.NoSuchFileManager"));
        reveal.reveal({QUrl::fromLocalFile(QStringLiteral("/home/u/keys/dsa.pem"))});
        QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/u/keys"))});

        // No bus at all: at once.
        opened.clear();
        const FileManagerReveal offline([&opened](const QUrl& folder) { opened.append(folder); },
                                        QDBusConnection(QStringLiteral("never-connected")));
        offline.reveal({QUrl::fromLocalFile(QStringLiteral("/srv/site/"))});
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/site/"))});

        // Nothing local: nothing happens.
        opened.clear();
        offline.reveal({QUrl(QStringLiteral("ftp://example.com/a"))});
        QVERIFY(opened.isEmpty());
    }
};

QTEST_GUILESS_MAIN(FileManagerRevealTest)
#include "tst_filemanagerreveal.moc"
