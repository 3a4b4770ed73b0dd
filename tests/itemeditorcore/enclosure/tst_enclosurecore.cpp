#include "itemeditorcore/EnclosureDrops.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "platform/net/URLError.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

class TestEnclosureCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dragsCarryingFiles_data();
    void dragsCarryingFiles();
    void onlyRegularFilesAreUploaded();
    void highlightFollowsTheAppearance();
    void titleFollowsTheTrackName_data();
    void titleFollowsTheTrackName();
    void probeErrorsAndValues();
};

void TestEnclosureCore::dragsCarryingFiles_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fileCount");
    QTest::addColumn<bool>("single");

    const QUrl a = QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp3"));
    const QUrl b = QUrl::fromLocalFile(QStringLiteral("/tmp/b.mp3"));
    const QUrl web(QStringLiteral("https://example.com/a.mp3"));
    QTest::newRow("one file") << QList<QUrl>{a} << QString() << 1 << true;
    QTest::newRow("two files") << QList<QUrl>{a, b} << QString() << 2 << false;
    QTest::newRow("web address") << QList<QUrl>{web} << QString() << 0 << false;
    QTest::newRow("file and web address") << QList<QUrl>{a, web} << QString() << 1 << false;
    QTest::newRow("text") << QList<QUrl>{} << QStringLiteral("/tmp/a.mp3") << 0 << false;
    QTest::newRow("nothing") << QList<QUrl>{} << QString() << 0 << false;
}

void TestEnclosureCore::dragsCarryingFiles()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(int, fileCount);
    QFETCH(bool, single);
    QMimeData data;
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QCOMPARE(EnclosureDrops::fileURLs(&data).size(), fileCount);
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(&data);
    QCOMPARE(file.has_value(), single);
    if (single)
        QCOMPARE(*file, urls.first());
    QVERIFY(EnclosureDrops::fileURLs(nullptr).isEmpty());
}

void TestEnclosureCore::onlyRegularFilesAreUploaded()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tone.mp3"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("ID3");
    out.close();
    const QString link = dir.filePath(QStringLiteral("link.mp3"));
    QVERIFY(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QVERIFY(EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(file)));
    QVERIFY(EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(link)));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(dir.path())));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(fifo)));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")))));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(QStringLiteral("/dev/null"))));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl(QStringLiteral("https://example.com/a.mp3"))));
}

void TestEnclosureCore::highlightFollowsTheAppearance()
{
    const QColor focus(QStringLiteral("#3d7eff"));
    QVERIFY(EnclosureDrops::isDarkAppearance(QColor(40, 40, 40)));
    QVERIFY(!EnclosureDrops::isDarkAppearance(QColor(239, 239, 239)));
    const EnclosureDrops::Highlight dark = EnclosureDrops::highlight(focus, true);
    const EnclosureDrops::Highlight light = EnclosureDrops::highlight(focus, false);
    QCOMPARE(dark.border, focus);
    QCOMPARE(dark.fill.rgb(), QColor(Qt::white).rgb());
    QCOMPARE(light.fill.rgb(), QColor(Qt::black).rgb());
    QVERIFY(qAbs(dark.fill.alphaF() - 0.15) < 0.01);
    QVERIFY(qAbs(light.fill.alphaF() - 0.15) < 0.01);
    QCOMPARE(EnclosureDrops::Highlight::borderWidth, 3.0);
    QCOMPARE(EnclosureDrops::Highlight::cornerRadius, 7.0);
}

void TestEnclosureCore::titleFollowsTheTrackName_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("upload");
    QTest::addColumn<QString>("trackName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("title is the file's name") << "tone"
                                              << "/media/tone.mp3"
                                              << "A Tone"
                                              << "A Tone";
    QTest::newRow("dots in the name") << "tone.take.2"
                                      << "/media/tone.take.2.mp3"
                                      << "Take"
                                      << "Take";
    QTest::newRow("typed title") << "My Episode"
                                 << "/media/tone.mp3"
                                 << "A Tone"
                                 << "";
    QTest::newRow("case differs") << "Tone"
                                  << "/media/tone.mp3"
                                  << "A Tone"
                                  << "";
    QTest::newRow("no track name") << "tone"
                                   << "/media/tone.mp3"
                                   << ""
                                   << "";
    QTest::newRow("no upload") << "tone"
                               << ""
                               << "A Tone"
                               << "";
    QTest::newRow("empty title") << ""
                                 << "/media/tone.mp3"
                                 << "A Tone"
                                 << "";
}

void TestEnclosureCore::titleFollowsTheTrackName()
{
    QFETCH(QString, title);
    QFETCH(QString, upload);
    QFETCH(QString, trackName);
    QFETCH(QString, expected);
    const std::optional<QString> result =
        EnclosureEditing::titleAfterProbe(title, upload.isEmpty() ? QUrl() : QUrl::fromLocalFile(upload), trackName);
    QCOMPARE(result.value_or(QString()), expected);
    QCOMPARE(result.has_value(), !expected.isEmpty());
}

void TestEnclosureCore::probeErrorsAndValues()
{
    QVERIFY(EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::URL, nvl::URLError::Cancelled)));
    QVERIFY(EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::UserCancelled)));
    QVERIFY(!EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::URL, -1001)));
    QVERIFY(!EnclosureEditing::isCancellation(nvl::Error(QStringLiteral("Other"), -999)));

    QCOMPARE(EnclosureEditing::durationFromAttributes({{QStringLiteral("duration"), 5.04}}), 5);
    QCOMPARE(EnclosureEditing::durationFromAttributes({{QStringLiteral("duration"), 3599.99}}), 3599);
    QCOMPARE(EnclosureEditing::durationFromAttributes({}), 0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(EnclosureEditing::startFolder(dir.path()), dir.path());
    QVERIFY(EnclosureEditing::startFolder(dir.filePath(QStringLiteral("gone"))).isEmpty());
    QVERIFY(EnclosureEditing::startFolder(QString()).isEmpty());

    QVERIFY(!EnclosureEditing::canCopyOrDownload(QUrl()));
    QVERIFY(EnclosureEditing::canCopyOrDownload(QUrl(QStringLiteral("https://example.com/a.mp3"))));
}

QTEST_GUILESS_MAIN(TestEnclosureCore)
#include "tst_enclosurecore.moc"
