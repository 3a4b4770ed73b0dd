/*
 * Checks the free functions behind the enclosure editor with plain values: which dragged files are
 * taken, how a probe's result alters the title, which menu commands are enabled, how typed text is
 * parsed and how an upload is summed up. Where many cases share one check, a _data slot fills a
 * table of inputs and expected answers, and its partner fetches one row at a time, calls the
 * function and compares. The other slots build their inputs in place. No state is kept in the
 * class, so the slots do not depend on one another's order.
 */
#include "itemeditorcore/EnclosureDrops.h"
#include "itemeditorcore/EnclosureEditing.h"
#include "platform/net/URLError.h"

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// Qt Test stores table values by meta type, so both structs need this to serve as column types.
// The command enums travel as int instead and are cast back in the tests.
Q_DECLARE_METATYPE(EnclosureEditing::EditorState)
Q_DECLARE_METATYPE(EnclosureEditing::ArtworkState)

class TestEnclosureCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs the slots by name: the one ending in _data runs first, then its partner runs
    // once per row. Renaming just one of a pair breaks the link.
    void dragsCarryingFiles_data();
    void dragsCarryingFiles();
    void onlyRegularFilesAreUploaded();
    void highlightFollowsTheAppearance();
    void titleFollowsTheTrackName_data();
    void titleFollowsTheTrackName();
    void probeErrorsAndValues();
    void commandEnabling_data();
    void commandEnabling();
    void artworkMenuStates_data();
    void artworkMenuStates();
    void typedLengthsAndAddresses();
    void uploadSummary_data();
    void uploadSummary();
};

// A single file means the drag holds one URL and it is a local file. The row with a file and a web
// address shows the difference: one file is counted, yet there is no single file.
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
    // Text that happens to look like a path is not treated as a file.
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
    // The setters are skipped for empty columns, so the "nothing" row tests mime data without any
    // format rather than one with an empty URL list.
    if (!urls.isEmpty())
        data.setUrls(urls);
    if (!text.isEmpty())
        data.setText(text);
    QCOMPARE(EnclosureDrops::fileURLs(&data).size(), fileCount);
    const std::optional<QUrl> file = EnclosureDrops::singleFileURL(&data);
    QCOMPARE(file.has_value(), single);
    // The comparison above leaves the function on a mismatch, so file holds a value whenever this
    // dereference is reached.
    if (single)
        QCOMPARE(*file, urls.first());
    // Null mime data is accepted and gives an empty list.
    QVERIFY(EnclosureDrops::fileURLs(nullptr).isEmpty());
}

void TestEnclosureCore::onlyRegularFilesAreUploaded()
{
    // The directory and what is made in it are deleted when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("tone.mp3"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("ID3");
    out.close();
    const QString link = dir.filePath(QStringLiteral("link.mp3"));
    // The link points at a regular file and is accepted below, so the check looks at the target's
    // type, not at the link's.
    QVERIFY(QFile::link(file, link));
    const QString fifo = dir.filePath(QStringLiteral("pipe"));
    // A pipe exists as a path but is not a regular file. Opening one to read can block until a
    // writer appears, so it has to be refused by its type. mkfifo is a POSIX call that takes the
    // encoded path and returns 0 on success.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QVERIFY(EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(file)));
    QVERIFY(EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(link)));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(dir.path())));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(fifo)));
    QVERIFY(!EnclosureDrops::canUploadEnclosureFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone")))));
    // A device node exists and can be read, but is still refused.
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
    // rgb() leaves alpha out, so this compares the hue of the translucent fill alone; the alpha is
    // checked separately below.
    QCOMPARE(dark.fill.rgb(), QColor(Qt::white).rgb());
    QCOMPARE(light.fill.rgb(), QColor(Qt::black).rgb());
    // QColor does not store alpha as an exact double, so 0.15 comes back slightly off and needs a
    // tolerance.
    QVERIFY(qAbs(dark.fill.alphaF() - 0.15) < 0.01);
    QVERIFY(qAbs(light.fill.alphaF() - 0.15) < 0.01);
    QCOMPARE(EnclosureDrops::Highlight::borderWidth, 3.0);
    QCOMPARE(EnclosureDrops::Highlight::cornerRadius, 7.0);
}

// A title is replaced only while it still equals the uploaded file's name without its last suffix.
// An empty expected column stands for no replacement.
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
    // Only the last suffix is dropped: "tone.take.2.mp3" gives "tone.take.2", which matches the
    // title. Cutting at the first dot would give "tone" and leave the title alone.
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
    // An empty title does not match the file's name, so it is not filled in.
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
    // value_or turns a missing result into an empty string, so this second check is what tells no
    // result from an empty title.
    QCOMPARE(result.has_value(), !expected.isEmpty());
}

void TestEnclosureCore::probeErrorsAndValues()
{
    QVERIFY(EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::URL, nvl::URLError::Cancelled)));
    QVERIFY(EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::UserCancelled)));
    QVERIFY(!EnclosureEditing::isCancellation(nvl::Error(nvl::ErrorDomain::URL, -1001)));
    // Domain and code must both fit: a code counts as a cancellation only within its own domain.
    QVERIFY(!EnclosureEditing::isCancellation(nvl::Error(QStringLiteral("Other"), -999)));

    QCOMPARE(EnclosureEditing::durationFromAttributes({{QStringLiteral("duration"), 5.04}}), 5);
    // Fractions of a second are cut off, not rounded: 3599.99 gives 3599, not 3600. Without the
    // attribute the duration is 0.
    QCOMPARE(EnclosureEditing::durationFromAttributes({{QStringLiteral("duration"), 3599.99}}), 3599);
    QCOMPARE(EnclosureEditing::durationFromAttributes({}), 0);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(EnclosureEditing::startFolder(dir.path()), dir.path());
    // A folder that no longer exists gives an empty string, the same as no folder at all.
    QVERIFY(EnclosureEditing::startFolder(dir.filePath(QStringLiteral("gone"))).isEmpty());
    QVERIFY(EnclosureEditing::startFolder(QString()).isEmpty());

    QVERIFY(!EnclosureEditing::canCopyOrDownload(QUrl()));
    QVERIFY(EnclosureEditing::canCopyOrDownload(QUrl(QStringLiteral("https://example.com/a.mp3"))));
}

using EnclosureEditing::Command;
using EnclosureEditing::EditorState;

void TestEnclosureCore::commandEnabling_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<EditorState>("state");
    QTest::addColumn<bool>("enabled");

    // The flags are given by position, so reordering the struct's bool fields would still compile
    // but change what the rows test. The states below copy this one and change named fields.
    const EditorState idle{true, false, false, false, true};
    EditorState noURL = idle;
    noURL.hasURL = false;
    EditorState fetching = idle;
    fetching.fetchInProgress = true;
    EditorState uploaded = idle;
    uploaded.hasUpload = true;
    uploaded.uploadFileReachable = true;
    // Copied after both upload flags are set, so this state still has an upload and differs from
    // uploaded only in the file being unreachable.
    EditorState missingFile = uploaded;
    missingFile.uploadFileReachable = false;
    EditorState noSheet = idle;
    noSheet.downloadAvailable = false;

    QTest::newRow("fetch from web, address") << int(Command::FetchFromWeb) << idle << true;
    QTest::newRow("fetch from web, no address") << int(Command::FetchFromWeb) << noURL << false;
    QTest::newRow("fetch from web, probing") << int(Command::FetchFromWeb) << fetching << false;
    // Fetching from a file needs no address, unlike fetching from the web, but a running probe
    // blocks both.
    QTest::newRow("fetch from file, no address") << int(Command::FetchFromFile) << noURL << true;
    QTest::newRow("fetch from file, probing") << int(Command::FetchFromFile) << fetching << false;
    QTest::newRow("stop, idle") << int(Command::StopFetching) << idle << false;
    QTest::newRow("stop, probing") << int(Command::StopFetching) << fetching << true;
    QTest::newRow("copy, no address") << int(Command::CopyURL) << noURL << false;
    QTest::newRow("copy, address") << int(Command::CopyURL) << idle << true;
    // Losing either the address or the sheet is enough to disable the download.
    QTest::newRow("download, no address") << int(Command::Download) << noURL << false;
    QTest::newRow("download, no sheet") << int(Command::Download) << noSheet << false;
    QTest::newRow("choose, always") << int(Command::ChooseFile) << fetching << true;
    QTest::newRow("refresh, reachable") << int(Command::RefreshFromUpload) << uploaded << true;
    QTest::newRow("refresh, missing file") << int(Command::RefreshFromUpload) << missingFile << false;
    QTest::newRow("refresh, no upload") << int(Command::RefreshFromUpload) << idle << false;
    // The settings need an upload but not its file, so the state that disables refreshing leaves
    // them enabled.
    QTest::newRow("settings, upload") << int(Command::UploadSettings) << missingFile << true;
    QTest::newRow("remove, no upload") << int(Command::RemoveUpload) << idle << false;
}

void TestEnclosureCore::commandEnabling()
{
    QFETCH(int, command);
    QFETCH(EditorState, state);
    QFETCH(bool, enabled);
    QCOMPARE(EnclosureEditing::isEnabled(Command(command), state), enabled);
    // The identifiers menus send find the command again.
    QCOMPARE(EnclosureEditing::commandForIdentifier(EnclosureEditing::commandIdentifier(Command(command))),
             std::optional<Command>(Command(command)));
}

using EnclosureEditing::ArtworkCommand;
using EnclosureEditing::ArtworkState;

void TestEnclosureCore::artworkMenuStates_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<ArtworkState>("state");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("checked"); // -1: left alone

    // These flags are positional too. plain and feedOnly differ only in the last one, which is
    // what turns copying the address from disabled to enabled in the rows below.
    const ArtworkState plain{true, false, false, false};
    const ArtworkState own{true, true, true, false};
    const ArtworkState feedOnly{true, false, false, true};
    const ArtworkState noPodcast{false, true, false, true};
    QTest::newRow("feed image, no own artwork") << int(ArtworkCommand::UseFeedImage) << plain << true << 1;
    QTest::newRow("feed image, own artwork") << int(ArtworkCommand::UseFeedImage) << own << true << 0;
    // Without the podcast flag the command is disabled and unchecked, although this state has no
    // fewer flags set than feedOnly.
    QTest::newRow("feed image, no podcast") << int(ArtworkCommand::UseFeedImage) << noPodcast << false << 0;
    QTest::newRow("choose, upload") << int(ArtworkCommand::ChooseFile) << own << true << 1;
    QTest::newRow("choose, none") << int(ArtworkCommand::ChooseFile) << plain << true << 0;
    QTest::newRow("settings, upload") << int(ArtworkCommand::UploadSettings) << own << true << -1;
    QTest::newRow("settings, none") << int(ArtworkCommand::UploadSettings) << feedOnly << false << -1;
    QTest::newRow("copy, feed's address") << int(ArtworkCommand::CopyURL) << feedOnly << true << -1;
    QTest::newRow("copy, no address") << int(ArtworkCommand::CopyURL) << plain << false << -1;
    QTest::newRow("copy, no podcast") << int(ArtworkCommand::CopyURL) << noPodcast << false << -1;
    QTest::newRow("address, podcast") << int(ArtworkCommand::OpenURL) << plain << true << -1;
    QTest::newRow("address, no podcast") << int(ArtworkCommand::OpenURL) << noPodcast << false << -1;
}

void TestEnclosureCore::artworkMenuStates()
{
    QFETCH(int, command);
    QFETCH(ArtworkState, state);
    QFETCH(bool, enabled);
    QFETCH(int, checked);
    const EnclosureEditing::CommandState answer = EnclosureEditing::artworkCommandState(ArtworkCommand(command), state);
    QCOMPARE(answer.enabled, enabled);
    // A checked column of -1 expects no value at all, which differs from 0, an explicit unchecked
    // mark.
    QCOMPARE(answer.checked.has_value(), checked >= 0);
    if (checked >= 0)
        QCOMPARE(*answer.checked, checked == 1);
    QCOMPARE(EnclosureEditing::artworkCommandForIdentifier(
                 EnclosureEditing::artworkCommandIdentifier(ArtworkCommand(command))),
             std::optional<ArtworkCommand>(ArtworkCommand(command)));
}

void TestEnclosureCore::typedLengthsAndAddresses()
{
    // Empty text is a valid length of 0, not a refusal.
    QCOMPARE(EnclosureEditing::lengthFromText(QString()), std::optional<qint64>(0));
    QCOMPARE(EnclosureEditing::lengthFromText(QStringLiteral(" 12345 ")), std::optional<qint64>(12345));
    // This is 2 to the power of 33, so a 32-bit length would overflow.
    QCOMPARE(EnclosureEditing::lengthFromText(QStringLiteral("8589934592")), std::optional<qint64>(8589934592LL));
    // Spaces are trimmed at the ends but refused between digits. The last entry has more digits
    // than a qint64 can hold and is refused rather than clamped. The text doubles as the failure
    // message, to show which input got through.
    for (const char* refused : {"-1", "12a", "1.5", "1 000", "99999999999999999999999"})
        QVERIFY2(!EnclosureEditing::lengthFromText(QString::fromLatin1(refused)), refused);
    QVERIFY(EnclosureEditing::urlFromText(QStringLiteral("   ")).isEmpty());
    // The outer spaces are trimmed and the inner one is percent-encoded.
    QCOMPARE(EnclosureEditing::urlFromText(QStringLiteral(" https://example.com/a b.mp3 ")),
             QUrl(QStringLiteral("https://example.com/a%20b.mp3")));
}

void TestEnclosureCore::uploadSummary_data()
{
    // The rows wrap their numbers in qint64() because Qt Test requires each value to have exactly
    // its column's type; a plain int would fail at run time.
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("duration"); // -1: none
    QTest::addColumn<QString>("summary");
    // 40576 / 1024 is 39.625, shown with two decimals as 39.63. Five seconds become 0:05.
    QTest::newRow("all") << qint64(40576) << QStringLiteral("audio/mpeg") << qint64(5)
                         << QStringLiteral("39.63 KiB · audio/mpeg · 0:05");
    // 3725 seconds are 3600 + 2 * 60 + 5, so an hour part appears and the minutes are padded. The
    // zero length and empty type vanish along with their separators.
    QTest::newRow("hours") << qint64(0) << QString() << qint64(3725) << QStringLiteral("1:02:05");
    QTest::newRow("no duration") << qint64(2048) << QStringLiteral("video/mp4") << qint64(-1)
                                 << QStringLiteral("2.00 KiB · video/mp4");
    QTest::newRow("nothing known") << qint64(0) << QString() << qint64(-1) << QString();
}

void TestEnclosureCore::uploadSummary()
{
    QFETCH(qint64, length);
    QFETCH(QString, type);
    QFETCH(qint64, duration);
    QFETCH(QString, summary);
    // A fixed locale keeps the decimal point in the expected texts independent of the machine's
    // settings.
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    QCOMPARE(EnclosureEditing::attributesSummary(
                 length, type, duration >= 0 ? std::optional<qint64>(duration) : std::nullopt, locale),
             summary);
}

// This main creates no GUI application, which suffices since the tests use colors and mime data
// only as values and open no window.
QTEST_GUILESS_MAIN(TestEnclosureCore)
#include "tst_enclosurecore.moc"
