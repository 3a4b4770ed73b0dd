#include "itemeditorcore/EnclosureDrops.h"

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

QTEST_GUILESS_MAIN(TestEnclosureCore)
#include "tst_enclosurecore.moc"
