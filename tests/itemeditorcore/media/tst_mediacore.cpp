#include "itemeditorcore/DownloadFileRules.h"

#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

// What the media rows decide without a widget.
class TestMediaCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void downloadProgress_data();
    void downloadProgress();
    void failureStatus();
    void movingIntoPlace_data();
    void movingIntoPlace();
};

void TestMediaCore::downloadProgress_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<int>("permille");
    QTest::addColumn<QString>("text");
    const QLocale c(QLocale::C);
    QTest::newRow("nothing yet, no total") << qint64(0) << qint64(-1) << true << 0 << QString();
    QTest::newRow("bytes, no total") << qint64(1536) << qint64(-1) << true << 0 << c.formattedDataSize(1536);
    QTest::newRow("zero total") << qint64(10) << qint64(0) << true << 0 << c.formattedDataSize(10);
    QTest::newRow("half")
        << qint64(1024 * 1024) << qint64(2 * 1024 * 1024) << false << 500
        << QStringLiteral("%1 of %2").arg(c.formattedDataSize(1024 * 1024), c.formattedDataSize(2 * 1024 * 1024));
    QTest::newRow("more than announced")
        << qint64(300) << qint64(200) << false << 1000
        << QStringLiteral("%1 of %2").arg(c.formattedDataSize(300), c.formattedDataSize(200));
}

void TestMediaCore::downloadProgress()
{
    QFETCH(qint64, received);
    QFETCH(qint64, expected);
    QFETCH(bool, busy);
    QFETCH(int, permille);
    QFETCH(QString, text);
    const DownloadFileRules::Progress progress = DownloadFileRules::progress(received, expected, QLocale(QLocale::C));
    QCOMPARE(progress.busy, busy);
    QCOMPARE(progress.permille, permille);
    QCOMPARE(progress.text, text);
}

void TestMediaCore::failureStatus()
{
    QVERIFY(!DownloadFileRules::isFailureStatus(200));
    QVERIFY(!DownloadFileRules::isFailureStatus(304));
    QVERIFY(DownloadFileRules::isFailureStatus(400));
    QVERIFY(DownloadFileRules::isFailureStatus(503));
    const nvl::Error error = DownloadFileRules::statusError(404);
    QCOMPARE(error.domain(), QStringLiteral("NVLDownloadFileErrorDomain"));
    QCOMPARE(error.code(), 10001);
    QCOMPARE(error.localizedDescription(), QStringLiteral("Not Found"));
    QVERIFY(DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("https://example.com/a.mp3"))));
    QVERIFY(DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("HTTP://example.com/a.mp3"))));
    QVERIFY(!DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("ftp://example.com/a.mp3"))));
    QVERIFY(!DownloadFileRules::isDownloadableURL(QUrl(QStringLiteral("file:///etc/passwd"))));
}

void TestMediaCore::movingIntoPlace_data()
{
    QTest::addColumn<QString>("targetFolder");
    QTest::addColumn<bool>("existing");
    QTest::newRow("same file system") << QString() << false;
    QTest::newRow("same file system, replacing") << QString() << true;
    // /dev/shm is a tmpfs of its own where there is one: the copy and rename road.
    const QStorageInfo shm(QStringLiteral("/dev/shm"));
    if (shm.isValid() && shm.device() != QStorageInfo(QDir::tempPath()).device() &&
        QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
        QTest::newRow("other file system") << QStringLiteral("/dev/shm") << false;
        QTest::newRow("other file system, replacing") << QStringLiteral("/dev/shm") << true;
    }
}

void TestMediaCore::movingIntoPlace()
{
    QFETCH(QString, targetFolder);
    QFETCH(bool, existing);
    QTemporaryDir sourceFolder;
    QTemporaryDir targets(targetFolder.isEmpty() ? QDir::tempPath() + QStringLiteral("/media-XXXXXX")
                                                 : targetFolder + QStringLiteral("/media-XXXXXX"));
    QVERIFY(sourceFolder.isValid() && targets.isValid());
    const QString source = sourceFolder.filePath(QStringLiteral("download"));
    const QString target = targets.filePath(QStringLiteral("episode.mp3"));
    const QByteArray contents = QByteArray(3 * 1024 * 1024 + 5, 'a') + QByteArray("end");
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        file.write(contents);
    }
    if (existing) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old contents, longer than nothing");
    }
    const auto moved = DownloadFileRules::moveFileIntoPlace(source, target);
    QVERIFY2(moved, qPrintable(moved ? QString() : moved.error().debugDescription()));
    QVERIFY(!QFile::exists(source));
    QFile result(target);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QVERIFY(result.readAll() == contents);
    QCOMPARE(QDir(targets.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("episode.mp3")});

    // A folder that is not there: the source stays, nothing appears.
    {
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    QVERIFY(!DownloadFileRules::moveFileIntoPlace(source, targets.filePath(QStringLiteral("missing/episode.mp3"))));
    QVERIFY(QFile::exists(source));
}

QTEST_GUILESS_MAIN(TestMediaCore)
#include "tst_mediacore.moc"
