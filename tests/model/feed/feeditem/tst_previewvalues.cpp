/*
 * Builds a fresh store, feed and episode, sets a few attributes and compares what the episode or
 * feed answers with the words, links, images or addresses expected. QtTest calls init and cleanup
 * around each test function and each row of its table, so no row sees another's objects. Most
 * tests get their episode from newEpisode, which switches the podcasts extension on or off first.
 * Several values are read twice, through the getter and through value() with its PodcastPreview
 * key, so that both ways agree. The locale tests use no model object and call the duration
 * formatters directly.
 */
#include "../../LibraryTestFixture.h"

#include "appcore/ItemDisplayValues.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/PodcastPreviewImage.h"
#include "model/feed/PodcastPreviewValues.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "text/DurationFormatting.h"
#include "text/LinkDetection.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// What the preview pane shows of an episode: its preview types, label, duration, notes, summary
// links and the address its player plays.
class TestPreviewValues final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void wordsUnderAnUnsetLocale_data();
    void wordsUnderAnUnsetLocale();
    void wordsInOtherLocales_data();
    void wordsInOtherLocales();
    void init();
    void cleanup();
    void previewTypes_data();
    void previewTypes();
    void durations_data();
    void durations();
    void serialLabels_data();
    void serialLabels();
    void notesKeepListMarkersAndStyleLinks();
    void strictValidationCutsNotes();
    void summaryOnlyWithoutNotesAndWithLinks();
    void playableURL_data();
    void playableURL();
    void advisoryAndTitle();
    void missingArtwork();

private:
    // Adds an episode to m_feed, so it can be called only after init has made the feed. The
    // default suits the tests that use podcastAttributes() straight away.
    NVLFeedItem* newEpisode(bool podcast = true);

    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    // Declared after the store, so that it is destroyed before it, the same order cleanup follows.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    // A plain pointer to an object inserted in m_context, set by init and cleared by cleanup.
    NVLFeed* m_feed = nullptr;
};

void TestPreviewValues::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    // The expected words, such as "45 sec", are English, so the default locale is fixed here and
    // not taken from the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestPreviewValues::init()
{
    auto store = m_library.newStore();
    // A failed check returns from init, which keeps the dereference below from running on an
    // error.
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
}

void TestPreviewValues::cleanup()
{
    // User defaults are shared by the whole process. Writing an invalid QVariant here, which
    // happens after a failed test too, keeps the strict setting from reaching the next test.
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastsUseStrictValidation"), QVariant());
    // The feed pointer goes first, then the context it came from, then the store under that
    // context.
    m_feed = nullptr;
    m_context.reset();
    m_store.reset();
}

NVLFeedItem* TestPreviewValues::newEpisode(bool podcast)
{
    // The order matters: the setting is changed, the feed is brought in line with it, and only
    // then is the item added and updated in turn.
    m_feed->settings()->setUsePodcastsExtension(podcast);
    m_feed->updateForFeedExtensions();
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->updateForFeedExtensions();
    return item;
}

void TestPreviewValues::previewTypes_data()
{
    QTest::addColumn<bool>("podcast");
    QTest::addColumn<bool>("appcast");
    QTest::addColumn<qint64>("preferred");
    QTest::addColumn<QList<qint64>>("available");
    QTest::addColumn<qint64>("effective");
    // In these rows 1 is offered whatever the extensions, 2 is added by the podcasts extension and
    // 3 by the appcast one. A preference of 0 leaves the choice to the item.
    QTest::newRow("plain feed") << false << false << qint64(0) << QList<qint64>{1} << qint64(1);
    QTest::newRow("podcast") << true << false << qint64(0) << QList<qint64>{1, 2} << qint64(2);
    QTest::newRow("podcast preferring the page") << true << false << qint64(1) << QList<qint64>{1, 2} << qint64(1);
    QTest::newRow("appcast") << false << true << qint64(0) << QList<qint64>{1, 3} << qint64(3);
    // With both extensions on and no preference, 2 wins over 3.
    QTest::newRow("both") << true << true << qint64(0) << QList<qint64>{1, 2, 3} << qint64(2);
}

void TestPreviewValues::previewTypes()
{
    QFETCH(bool, podcast);
    QFETCH(bool, appcast);
    QFETCH(qint64, preferred);
    QFETCH(QList<qint64>, available);
    QFETCH(qint64, effective);
    NVLFeedItem* item = newEpisode(podcast);
    m_feed->settings()->setUseSparkleExtension(appcast);
    int changes = 0;
    // Observation begins after the extension switches are set, so the count covers the change of
    // preference and not the setup.
    nvl::ObservationHandle observation =
        m_context->observe(item, PodcastPreview::EffectivePreviewTypeKey, [&] { ++changes; });
    m_feed->settings()->setPreferredPreviewType(preferred);
    // Pending changes are processed before the count is read, so a notice held back until then is
    // still counted.
    m_context->processPendingChanges();
    QCOMPARE(item->availablePreviewTypes(), available);
    QCOMPARE(item->value(PodcastPreview::EffectivePreviewTypeKey).toLongLong(), effective);
    // Rows with a preference of 0 make no claim about notices, since writing 0 need not change
    // anything.
    if (preferred != 0) {
        QVERIFY(changes > 0);
    }
}

void TestPreviewValues::durations_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << qint64(0) << QString();
    QTest::newRow("45 s") << qint64(45) << QStringLiteral("45 sec");
    // Seconds are dropped once there is a whole minute: 61 gives "1 min", not "1 min 1 sec".
    QTest::newRow("61 s") << qint64(61) << QStringLiteral("1 min");
    QTest::newRow("one hour") << qint64(3600) << QStringLiteral("1 hr");
    // 3725 is 3600 + 2 × 60 + 5, hence one hour and two minutes, with the last 5 seconds left out.
    QTest::newRow("3,725 s") << qint64(3725) << QStringLiteral("1 hr 2 min");
}

void TestPreviewValues::durations()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    NVLFeedItem* item = newEpisode();
    item->podcastAttributes()->setDuration(seconds);
    QCOMPARE(item->durationForPreview(), expected);
    QCOMPARE(item->value(PodcastPreview::DurationKey).toString(), expected);
    // The short form puts only a space between units, as in "1 hr 2 min", while the full form
    // writes "1 hour, 2 minutes".
    QVERIFY(!nvl::shortDurationString(seconds).contains(QLatin1Char(',')));
    // Without the podcasts extension there is no duration to show.
    m_feed->settings()->setUsePodcastsExtension(false);
    // The test switches off the setting alone and does not reset the duration, so the empty answer
    // has to come from the setting.
    QVERIFY(item->durationForPreview().isEmpty());
}

void TestPreviewValues::wordsUnderAnUnsetLocale_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one hour, two minutes") << qint64(3725) << QStringLiteral("1 hour, 2 minutes");
    // 7260 is 2 × 3600 + 60. Together with the row above, it has singular and plural in both
    // places.
    QTest::newRow("two hours, one minute") << qint64(7260) << QStringLiteral("2 hours, 1 minute");
    QTest::newRow("one second") << qint64(1) << QStringLiteral("1 second");
}

void TestPreviewValues::wordsUnderAnUnsetLocale()
{
    // LANG unset: Qt's C locale, whose words are English, with English plurals.
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    // The C locale is passed explicitly because initTestCase has made US English the default.
    QCOMPARE(nvl::fullDurationString(seconds, QLocale::c()), expected);
}

void TestPreviewValues::wordsInOtherLocales_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("shortWords");
    QTest::addColumn<QString>("fullWords");
    // The locale's own unit list joins the units; its decimal grouping writes the thousands.
    QTest::newRow("German seconds") << "de_DE" << qint64(45) << "45 Sek."
                                    << "45 Sekunden";
    QTest::newRow("German hours, minutes") << "de_DE" << qint64(3725) << "1 Std. 2 Min."
                                           << "1 Stunde, 2 Minuten";
    // 3,600,000 seconds are 1000 hours, the smallest number of hours that needs a thousands
    // separator. There is no larger unit, so the hours are not turned into days.
    QTest::newRow("German thousand hours") << "de_DE" << qint64(3600000) << "1.000 Std."
                                           << "1.000 Stunden";
    QTest::newRow("Spanish hours and minutes") << "es_ES" << qint64(3725) << "1 h y 2 min"
                                               << "1 hora y 2 minutos";
    QTest::newRow("Spanish thousand hours") << "es_ES" << qint64(3600000) << "1.000 h"
                                            << "1.000 horas";
}

void TestPreviewValues::wordsInOtherLocales()
{
    QFETCH(QString, locale);
    QFETCH(qint64, seconds);
    QFETCH(QString, shortWords);
    QFETCH(QString, fullWords);
    // Twice: the second call goes through the formatters kept from the first.
    for (int call = 0; call < 2; ++call) {
        QCOMPARE(nvl::shortDurationString(seconds, QLocale(locale)), shortWords);
        QCOMPARE(nvl::fullDurationString(seconds, QLocale(locale)), fullWords);
    }
}

void TestPreviewValues::serialLabels_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("season");
    QTest::addColumn<qint64>("episode");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("expected");
    // Here the duration is 0, which adds nothing to the label: neither a bullet nor "0 SEC".
    QTest::newRow("full episode") << "full" << qint64(2) << qint64(3) << qint64(0) << "SEASON 2, EPISODE 3";
    // The short duration "45 sec" is joined on after a bullet and put in capitals like the rest.
    QTest::newRow("with duration") << "full" << qint64(2) << qint64(3) << qint64(45) << "SEASON 2, EPISODE 3 • 45 SEC";
    QTest::newRow("trailer") << "trailer" << qint64(2) << qint64(3) << qint64(0) << "SEASON 2, EPISODE 3 TRAILER";
    // A number of 0 counts as not set, so its part is left out: season 2 with episode 0 gives
    // "SEASON 2 TRAILER", and 0 for both leaves the bare word.
    QTest::newRow("season trailer") << "trailer" << qint64(2) << qint64(0) << qint64(0) << "SEASON 2 TRAILER";
    QTest::newRow("bare trailer") << "trailer" << qint64(0) << qint64(0) << qint64(0) << "TRAILER";
    // A bonus episode shows neither number, even though season 2 and episode 3 are set.
    QTest::newRow("bonus") << "bonus" << qint64(2) << qint64(3) << qint64(0) << "BONUS";
}

void TestPreviewValues::serialLabels()
{
    QFETCH(QString, type);
    QFETCH(qint64, season);
    QFETCH(qint64, episode);
    QFETCH(qint64, duration);
    QFETCH(QString, expected);
    NVLFeedItem* item = newEpisode();
    // The type belongs to the feed and is the same for the whole table, so these labels hold for
    // serial podcasts only.
    m_feed->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
    item->podcastAttributes()->setEpisodeType(type);
    item->podcastAttributes()->setSeason(season);
    item->podcastAttributes()->setEpisode(episode);
    item->podcastAttributes()->setDuration(duration);
    QCOMPARE(ItemDisplayValues::previewEpisodeNumberOrDate(item), expected);
    // The label's key has to name the episode type among the keys it depends on, or an observer of
    // the label would miss a change of type.
    QVERIFY(item->keyPathsForValuesAffectingValueForKey(PodcastPreview::EpisodeLabelKey)
                .contains(QStringLiteral("podcastAttributes.episodeType")));
}

void TestPreviewValues::notesKeepListMarkersAndStyleLinks()
{
    NVLFeedItem* item = newEpisode();
    // The markup mixes what must survive (bold, a link, both kinds of list) with what must vanish:
    // an inline colour, a script and a paragraph of blanks.
    item->setDescriptionText(
        QStringLiteral("<p style=\"color:red\"><b>Show</b> notes</p><script>x()</script>"
                       "<ul><li>One</li><li><a "
                       "href=\"https://example.com/two\">Two</a></li></ul><ol><li>First</li><li>Second</li></ol>"
                       "<p>  </p>"));
    QTextDocument document;
    document.setDefaultFont(PodcastPreview::bodyFont());
    // The fragment goes into a document of its own, so that its text blocks and character formats
    // can be walked below.
    QTextCursor(&document).insertFragment(item->episodeNoteForPreview());
    // List markers are ordinary characters between tabs, and numbering starts at 1. The script's
    // text is gone and the blank paragraph leaves no line at the end.
    QCOMPARE(document.toPlainText(), QStringLiteral("Show notes\n\t•\tOne\n\t•\tTwo\n\t1.\tFirst\n\t2.\tSecond"));
    bool sawLink = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // With the markers already in the text, a block still in a real list would have a second
        // marker drawn beside it.
        QVERIFY(!block.textList());
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            QCOMPARE(format.font().pointSizeF(), 15.0);
            if (it.fragment().text() == u"Two") {
                sawLink = true;
                QVERIFY(format.isAnchor());
                QCOMPARE(format.anchorHref(), QStringLiteral("https://example.com/two"));
                QCOMPARE(format.foreground().color(), PodcastPreview::applePodcastsColor());
                QVERIFY(!format.fontUnderline());
            } else {
                QVERIFY2(!format.isAnchor(), qPrintable(it.fragment().text()));
                // Text outside the link takes the label colour, which also shows that the red of
                // the paragraph's style attribute was not kept.
                QCOMPARE(format.foreground().color(), PodcastPreview::labelColor());
            }
            if (it.fragment().text() == u"Show") {
                QVERIFY(format.font().bold());
            }
        }
    }
    // Without this, the loop would pass just as well if no fragment read exactly "Two".
    QVERIFY(sawLink);
    // Two invalid colours compare equal, so the comparison in the loop proves something only if
    // this one is valid.
    QVERIFY(PodcastPreview::applePodcastsColor().isValid());
}

void TestPreviewValues::strictValidationCutsNotes()
{
    NVLFeedItem* item = newEpisode();
    item->setDescriptionText(QString(5000, QLatin1Char('a')));
    QCOMPARE(item->episodeNoteForPreview().toPlainText().size(), 5000);
    nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastsUseStrictValidation"), true);
    // The same item is asked again after only the setting has changed, so the limit has to be
    // applied when the notes are read. Of 5000 characters 4000 remain.
    QCOMPARE(item->episodeNoteForPreview().toPlainText().size(), 4000);
    item->setDescriptionText(QString());
    // The notes were cleared just before, since a summary is answered only when there are none.
    // Its 4100 characters are cut to the same 4000.
    item->podcastAttributes()->setSummary(QString(4100, QLatin1Char('b')));
    QCOMPARE(item->summaryForPreview()->toPlainText().size(), 4000);
}

void TestPreviewValues::summaryOnlyWithoutNotesAndWithLinks()
{
    NVLFeedItem* item = newEpisode();
    // Plain text with an entity, a tag, a phone number, a web address followed by a full stop, and
    // a mail address; none of the three is marked up as a link.
    item->podcastAttributes()->setSummary(QStringLiteral(
        "Call &amp; ask at (650) 253-0000 or visit <b>https://example.com/show</b>. Mail host@example.org"));
    const std::optional<QTextDocumentFragment> summary = item->summaryForPreview();
    QVERIFY(summary);
    QTextDocument document;
    QTextCursor(&document).insertFragment(*summary);
    QCOMPARE(document.toPlainText(),
             QStringLiteral("Call & ask at (650) 253-0000 or visit https://example.com/show. Mail host@example.org"));
    QMap<QString, QString> links;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().charFormat().isAnchor()) {
                // Keyed by the visible text, so the checks below can tell what is shown from where
                // it leads.
                links.insert(it.fragment().text(), it.fragment().charFormat().anchorHref());
            }
        }
    }
    // The shown number keeps its brackets and spaces, while the target keeps the ten digits with
    // +1 in front.
    QCOMPARE(links.value(QStringLiteral("(650) 253-0000")), QStringLiteral("tel:+16502530000"));
    // The full stop that ends the sentence is not part of the address.
    QCOMPARE(links.value(QStringLiteral("https://example.com/show")), QStringLiteral("https://example.com/show"));
    QCOMPARE(links.value(QStringLiteral("host@example.org")), QStringLiteral("mailto:host@example.org"));
    // Exactly three: no other stretch of text became a link, and no link was split into differing
    // pieces.
    QCOMPARE(links.size(), 3);

    // Notes take the summary's place.
    item->setDescriptionText(QStringLiteral("<p>Notes</p>"));
    QVERIFY(!item->summaryForPreview());
    // No summary is an invalid QVariant through the key, not an empty fragment.
    QVERIFY(!item->value(PodcastPreview::SummaryKey).isValid());
    // Markup alone is no summary.
    item->setDescriptionText(QString());
    // The notes were emptied again just before, so the missing answer can only be due to this
    // summary, a tag around one space.
    item->podcastAttributes()->setSummary(QStringLiteral("<p> </p>"));
    QVERIFY(!item->summaryForPreview());
}

void TestPreviewValues::playableURL_data()
{
    QTest::addColumn<QString>("localFile");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("mimeType");
    QTest::addColumn<bool>("playsLocal");
    QTest::addColumn<bool>("playsRemote");
    QTest::newRow("local MP3") << "episode.mp3" << true << "audio/mpeg" << true << false;
    QTest::newRow("local PDF") << "notes.pdf" << true << "application/pdf" << true << false;
    // An existing file that cannot be played gives no address at all: neither the audio type nor
    // the remote address makes up for it.
    QTest::newRow("local text file") << "notes.txt" << true << "audio/mpeg" << false << false;
    // A file that is gone, unlike an unplayable one, lets the remote address through, and there
    // the type decides.
    QTest::newRow("missing file, audio type") << "gone.mp3" << false << "audio/mpeg" << false << true;
    QTest::newRow("no file, M4A") << "" << false << "audio/x-m4a" << false << true;
    QTest::newRow("no file, video") << "" << false << "video/mp4" << false << true;
    QTest::newRow("no file, PDF") << "" << false << "application/pdf" << false << true;
    QTest::newRow("no file, web page") << "" << false << "text/html" << false << false;
    QTest::newRow("no file, no type") << "" << false << "" << false << false;
}

void TestPreviewValues::playableURL()
{
    QFETCH(QString, localFile);
    QFETCH(bool, fileExists);
    QFETCH(QString, mimeType);
    QFETCH(bool, playsLocal);
    QFETCH(bool, playsRemote);
    NVLFeedItem* item = newEpisode();
    auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    item->setEnclosure(enclosure);
    const QUrl remote(QStringLiteral("https://example.com/media/file"));
    // A folder for each row, removed with its contents when the row ends.
    QTemporaryDir folder;
    const QString path = folder.filePath(localFile);
    if (!localFile.isEmpty()) {
        auto* upload = m_context->insertNewObject<NVLItemEnclosureUpload>(NVLItemEnclosureUpload::entityName());
        enclosure->setUpload(upload);
        upload->setFileURL(QUrl::fromLocalFile(path));
        // A pending upload would answer its server's address, which this feed has none of.
        upload->setUploadNextTime(fileExists);
    }
    enclosure->setUrl(remote);
    enclosure->setType(mimeType);
    if (fileExists) {
        // The file object lives only inside this block. Leaving the block closes it, so the bytes
        // are on disk before the item is asked for its address.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (localFile.endsWith(QLatin1String(".pdf"))) {
            file.write("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n");
        } else if (localFile.endsWith(QLatin1String(".mp3"))) {
            // The length 10 is given because the literal holds zero bytes, and without it
            // QByteArray would stop at the first one.
            file.write(QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10) + QByteArray(64, '\0'));
        } else {
            file.write("plain words\n");
        }
    }
    // No row sets both flags. A row with neither expects an empty QUrl.
    const QUrl expected = playsLocal ? QUrl::fromLocalFile(path) : playsRemote ? remote : QUrl();
    QCOMPARE(item->playablePodcastEnclosureURL(), expected);
    QCOMPARE(item->value(PodcastPreview::PlayableURLKey).toUrl(), expected);
}

void TestPreviewValues::advisoryAndTitle()
{
    NVLFeedItem* item = newEpisode();
    QVERIFY(item->podcastAdvisoryForPreview().isEmpty());
    item->podcastAttributes()->setAdvisory(QStringLiteral("explicit"));
    QCOMPARE(item->podcastAdvisoryForPreview(), QStringLiteral("Explicit"));
    item->podcastAttributes()->setAdvisory(QStringLiteral("clean"));
    QCOMPARE(item->value(PodcastPreview::AdvisoryKey).toString(), QStringLiteral("Clean"));

    m_feed->channel()->setTitle(QStringLiteral("Channel"));
    // The channel's title stands in as long as the podcast has none of its own.
    QCOMPARE(m_feed->podcastTitleForPreview(), QStringLiteral("Channel"));
    m_feed->podcastAttributes()->setTitle(QStringLiteral("Podcast"));
    QCOMPARE(m_feed->value(PodcastPreview::TitleKey).toString(), QStringLiteral("Podcast"));
    m_feed->settings()->setUsePodcastsExtension(false);
    // The podcast's title is still set, but with the extension off the channel's title is used
    // again.
    QCOMPARE(m_feed->podcastTitleForPreview(), QStringLiteral("Channel"));
}

void TestPreviewValues::missingArtwork()
{
    NVLFeedItem* item = newEpisode();
    QCOMPARE(item->podcastImageForPreview(), PodcastPreview::missingArtworkImage());
    // The feed gives the same picture through its key as the episode does through its getter.
    QCOMPARE(m_feed->value(PodcastPreview::ImageKey).value<QImage>(), PodcastPreview::missingArtworkImage());
}

// Fonts and the palette need the GUI application (offscreen in tests).
int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    TestPreviewValues test;
    // The result is the number of failed tests, so the process exits with 0 only when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_previewvalues.moc"
