// What the Settings tab's extension switches and the upload sheets decide, as tables without a
// display: the extension flows with a scripted asker, the folder made relative to a site folder
// (checked against realpath), the HTML upload's proposal and the address the file will have.
#include "../model/LibraryTestFixture.h"

#include "feedsettingscore/EndpointPresets.h"
#include "feedsettingscore/EndpointTableModel.h"
#include "feedsettingscore/ExtensionSwitches.h"
#include "feedsettingscore/ObjectListTableModel.h"
#include "feedsettingscore/UploadPaths.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UndoManager.h"
#include "text/StringExtensions.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace nvl::feedsettings;

// QTest carries each column's value in a QVariant, so the enum must be a known metatype for the
// `clicked` column of extensionFlows_data and the QFETCH that reads it back.
Q_DECLARE_METATYPE(nvl::feedsettings::FeedExtension)

namespace {

// Answers by question name (the first button when not scripted) and records every question.
struct ScriptedAsker {
    // Keyed by the question's name, so a script does not depend on the order in which the
    // questions come up.
    QHash<QString, ExtensionAnswer> answers;
    // The names in the order of asking. extensionFlows compares the whole list, so an extra,
    // missing or swapped question fails a row.
    QStringList asked;
    // Full copies, kept so a test can read buttons, message and accessory values after the flow
    // has ended.
    QList<ExtensionQuestion> questions;

    // The returned callable captures `this`, so the asker must outlive the flow that holds it.
    // That is why the tests declare the asker before the flow.
    AskExtensionQuestion asker()
    {
        // The answer is given before this call returns. A follow-up question asked from inside
        // `answered` is therefore recorded before the outer question's call ends, and the tests
        // need no event loop.
        return [this](const ExtensionQuestion& question, std::function<void(const ExtensionAnswer&)> answered) {
            asked.append(question.name);
            questions.append(question);
            // An unscripted question gets button 0 and has its own two accessory values handed
            // back unchanged. A scripted answer replaces all three values.
            answered(answers.value(
                question.name, ExtensionAnswer{0, question.uploadChapterImages, question.makeImageFilenamesUnique}));
        };
    }
};

// An independent answer for serverPathForChosenFolder to be compared with. It resolves links and
// dot-dots the way the system's realpath tool does; `-m` lets it accept paths with missing
// components. If the tool cannot be started, the output is empty and so is the result.
QString realpathRelative(const QString& base, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("realpath"), {QStringLiteral("-m"), QStringLiteral("--relative-to=") + base, path});
    process.waitForFinished();
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // realpath prints "." when both paths are the same folder, while the server path for the site
    // folder itself is expected to be empty.
    return answer == QLatin1String(".") ? QString() : answer;
}

} // namespace

// QObject has to be the first base for moc. The private store fixture supplies the context and the
// undo manager that the tests use, and init and cleanup open and close it around every test row,
// so no row sees another row's feeds.
class TestFeedPanesCore final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;

    // Pending changes are processed before the undo stack is emptied, so that what the insertion
    // registers for undo is there to be removed. In the other order it could land on the stack
    // afterwards, and the feed's own creation would count as an undoable step.
    NVLFeed* newFeed()
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        return feed;
    }

private Q_SLOTS:
    // Runs once, before the first test. If it fails, QTest runs none of the tests.
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init()
    {
        // Runs before every test function and again for every data row. A failed check here skips
        // that row's test body.
        QVERIFY(openStore(m_fixture));
        m_context->setUndoManager(m_undoManager.get());
    }
    // QTest calls this after a row that failed too, so a failing test does not leave its store
    // open for the next one.
    void cleanup() { closeStore(); }

    // A change of one attribute reports the cells of that attribute's column and no others: the
    // stamp each save writes into every changed object reaches no cell, so a view has nothing to
    // refresh in the row a person is typing into.
    void tableCellsFollowTheChangedColumnOnly_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        // The columns expected in dataChanged, in the order reported. An empty list means that no
        // cell may be reported at all.
        QTest::addColumn<QList<int>>("columns");
        // A fixed UTC time, so the value does not depend on the clock or the time zone of the
        // machine.
        const QVariant stamp = QDateTime(QDate(2026, 12, 7), QTime(8, 0), QTimeZone::utc());
        QTest::newRow("category stamp") << u"categories"_qs << u"dateRecordChanged"_qs << stamp << QList<int>{};
        QTest::newRow("category name") << u"categories"_qs << u"name"_qs << QVariant(u"Tides"_qs) << QList<int>{0};
        QTest::newRow("category domain") << u"categories"_qs << u"domain"_qs << QVariant(u"urn:tides"_qs)
                                         << QList<int>{1};
        QTest::newRow("ping stamp") << u"pings"_qs << u"dateRecordChanged"_qs << stamp << QList<int>{};
        QTest::newRow("ping address") << u"pings"_qs << u"url"_qs
                                      << QVariant(QUrl(u"http://rpc.harbour.example/RPC2"_qs)) << QList<int>{0};
        QTest::newRow("ping method") << u"pings"_qs << u"method"_qs << QVariant(u"weblogUpdates.extendedPing"_qs)
                                     << QList<int>{1};
    }

    void tableCellsFollowTheChangedColumnOnly()
    {
        QFETCH(QString, list);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QList<int>, columns);
        NVLFeed* feed = newFeed();
        // Held by the Qt base class so that both kinds of list share the checks below, which need
        // no more than rowCount and dataChanged.
        std::unique_ptr<QAbstractItemModel> model;
        nvl::ManagedObject* object = nullptr;
        if (list == u"categories") {
            auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
            feed->channel()->addCategoriesObject(category);
            // The order of the columns here gives the numbers in the table: `name` is column 0 and
            // `domain` is column 1.
            auto categories = std::make_unique<ObjectListTableModel>(
                u"channel.categories"_qs,
                QList<ObjectListTableModel::Column>{{u"name"_qs, u"Category"_qs, u"Change Category"_qs},
                                                    {u"domain"_qs, u"Domain"_qs, u"Change Category Domain"_qs}});
            categories->setRoot(feed);
            model = std::move(categories);
            object = category;
        } else {
            auto* service = m_context->insertNewObject<NVLPingService>(NVLPingService::entityName());
            feed->publishingSettings()->addPingServicesObject(service);
            auto pings = std::make_unique<EndpointTableModel>(EndpointTableModel::Kind::PingServices);
            pings->setSettings(feed->publishingSettings());
            model = std::move(pings);
            object = service;
        }
        // Saved: changes of an object not yet saved count as its insertion.
        QVERIFY(m_context->save());
        // Whatever the insertion and the save still have to announce is delivered now, before the
        // spy exists, so it cannot be mistaken for the effect of the one change under test.
        m_context->processPendingChanges();
        QCOMPARE(model->rowCount(), 1);
        // Created after the set-up, so it records the signals caused by the setValue below and
        // none from filling the model.
        QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
        QVERIFY(object->setValue(key, value));
        // Change notices may wait until pending changes are processed, so this has to come before
        // the spy is read. Without it the stamp rows could pass merely because nothing had been
        // announced yet.
        m_context->processPendingChanges();
        QList<int> reported;
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            const auto topLeft = signal.at(0).value<QModelIndex>();
            const auto bottomRight = signal.at(1).value<QModelIndex>();
            QCOMPARE(topLeft.row(), 0);
            QCOMPARE(bottomRight.row(), 0);
            // Spreads each reported range into single columns. A signal from column 0 to column 1
            // adds 0 and 1, which fails against an expected {0}; so does column 0 reported twice,
            // which gives {0, 0}.
            for (int column = topLeft.column(); column <= bottomRight.column(); ++column) {
                reported.append(column);
            }
        }
        QCOMPARE(reported, columns);
    }

    void extensionFlows_data()
    {
        QTest::addColumn<QStringList>("onAtStart");
        QTest::addColumn<FeedExtension>("clicked");
        // Question name → button index.
        QTest::addColumn<QVariantMap>("script");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("onAtEnd");
        const QStringList none;
        const QString podcasts = QStringLiteral("usePodcastsExtension");
        const QString media = QStringLiteral("useMediaExtension");
        const QString podlove = QStringLiteral("usePodloveExtension");
        const QString spotify = QStringLiteral("useSpotifyExtension");
        const QString disable = QStringLiteral("disableExtensionAlert");
        const QString offer = QStringLiteral("offerPodloveAlert");
        const QString enable = QStringLiteral("enablePodloveAlert");
        QTest::newRow("Media RSS on, no question")
            << none << FeedExtension::MediaRSS << QVariantMap{} << none << QStringList{media};
        // Button 1 is Cancel, as the button list checked in extensionFlows shows, so the extension
        // must still be on at the end.
        QTest::newRow("Apple Podcasts off, cancelled")
            << QStringList{podcasts} << FeedExtension::ApplePodcasts << QVariantMap{{disable, 1}}
            << QStringList{disable} << QStringList{podcasts};
        QTest::newRow("Apple Podcasts off, disabled") << QStringList{podcasts} << FeedExtension::ApplePodcasts
                                                      << QVariantMap{{disable, 0}} << QStringList{disable} << none;
        // Button 1 of the offer declines Podlove. Spotify goes on all the same, and no second
        // question follows.
        QTest::newRow("Spotify on, Podlove not wanted")
            << none << FeedExtension::Spotify << QVariantMap{{offer, 1}} << QStringList{offer} << QStringList{spotify};
        // Accepting the offer leads to Podlove's own enabling question. Cancelling that one gives
        // up Podlove alone; Spotify, the switch that was clicked, still ends up on.
        QTest::newRow("Spotify on, Podlove wanted then cancelled")
            << none << FeedExtension::Spotify << QVariantMap{{offer, 0}, {enable, 1}} << QStringList{offer, enable}
            << QStringList{spotify};
        QTest::newRow("Spotify on, Podlove wanted and enabled")
            << none << FeedExtension::Spotify << QVariantMap{{offer, 0}, {enable, 0}} << QStringList{offer, enable}
            << QStringList{podlove, spotify};
        // With Podlove on from the start there is nothing to offer, so the script is empty and no
        // question is expected.
        QTest::newRow("Spotify on with Podlove on already")
            << QStringList{podlove} << FeedExtension::Spotify << QVariantMap{} << none << QStringList{podlove, spotify};
        QTest::newRow("Podlove off, cancelled")
            << QStringList{podlove} << FeedExtension::Podlove << QVariantMap{{disable, 1}} << QStringList{disable}
            << QStringList{podlove};
    }

    void extensionFlows()
    {
        QFETCH(QStringList, onAtStart);
        QFETCH(FeedExtension, clicked);
        QFETCH(QVariantMap, script);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, onAtEnd);
        NVLFeed* feed = newFeed();
        // The flags are set straight on the settings, past the switch flow, so the starting state
        // asks no questions.
        for (const QString& flag : onAtStart) {
            QVERIFY(feed->settings()->setValue(flag, true));
        }
        // Setting a flag through setValue is not relied on to make the element objects. This call
        // brings them in line with the flags, so a row that starts with Podcasts on also starts
        // with its attributes.
        feed->updateForFeedExtensions();
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        ScriptedAsker asker;
        for (auto entry = script.cbegin(); entry != script.cend(); ++entry) {
            // The map's value is the button index. The two accessory answers are false throughout;
            // enablingPodloveWritesTheAccessorySwitches covers them.
            asker.answers.insert(entry.key(), ExtensionAnswer{entry.value().toInt(), false, false});
        }
        ExtensionSwitchFlow flow(asker.asker());
        int refreshed = 0;
        // The callback counts into a local variable. That works because the scripted asker answers
        // at once, so the outcome can be checked as soon as toggle returns.
        flow.toggle(feed, clicked, [&] { ++refreshed; });
        QCOMPARE(asker.asked, asked);
        // Holds for the cancelled rows as well: the caller is told to refresh even when no flag
        // has changed.
        QVERIFY(refreshed >= 1);
        QStringList on;
        for (const ExtensionSwitch& entry : extensionSwitches()) {
            if (isExtensionOn(feed, entry.extension)) {
                on.append(entry.flagKey);
            }
        }
        // Both lists are sorted because the order of extensionSwitches() need not match the order
        // written in the table. What counts is which flags are on, not their order.
        on.sort();
        onAtEnd.sort();
        QCOMPARE(on, onAtEnd);
        // The element objects follow the switches at once.
        QCOMPARE(feed->mediaAttributes() != nullptr, on.contains(QStringLiteral("useMediaExtension")));
        // Pending changes are not processed between toggle and these checks, so the attribute
        // objects must already be there, or gone, when toggle returns.
        QCOMPARE(feed->podcastAttributes() != nullptr, on.contains(QStringLiteral("usePodcastsExtension")));
        if (asker.asked.contains(QStringLiteral("disableExtensionAlert"))) {
            // The disabling rows ask a single question, so the first one recorded is the disabling
            // question. Its message has to be the one belonging to the clicked extension.
            const ExtensionQuestion& question = asker.questions.first();
            QCOMPARE(question.buttons, (QStringList{QStringLiteral("Disable"), QStringLiteral("Cancel")}));
            QCOMPARE(question.message, extensionSwitch(clicked).disableMessage);
        }
    }

    void disablingIsOneUndoStep()
    {
        NVLFeed* feed = newFeed();
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        m_context->processPendingChanges();
        // Empties the stack after the set-up, which is what gives the canUndo check at the end its
        // meaning.
        m_undoManager->removeAllActions();
        QVERIFY(feed->podcastAttributes());
        ScriptedAsker asker;
        ExtensionSwitchFlow flow(asker.asker());
        // No answer is scripted, so the asker presses button 0, which is Disable. The refresh
        // callback is left empty, and the flow has to cope with that.
        flow.toggle(feed, FeedExtension::ApplePodcasts, {});
        m_context->processPendingChanges();
        QVERIFY(!feed->settings()->usePodcastsExtension());
        QVERIFY(!feed->podcastAttributes());
        // The action name is read before undoing, while the step is still on top of the stack.
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Disable Apple Podcasts"));
        m_undoManager->undo();
        m_context->processPendingChanges();
        QVERIFY(feed->settings()->usePodcastsExtension());
        QVERIFY(feed->podcastAttributes());
        // The stack was empty before the toggle, so one undo using it up shows that clearing the
        // flag and removing the podcast attributes were a single step. Were they two, one undo
        // would leave another behind.
        QVERIFY(!m_undoManager->canUndo());
    }

    void enablingPodloveWritesTheAccessorySwitches()
    {
        NVLFeed* feed = newFeed();
        NVLImagePublishingSettings* images = feed->publishingSettings()->imageSettings();
        // The two settings start out different from each other, and the scripted answer reverses
        // both: true becomes false and false becomes true. Leaving the settings alone, or swapping
        // the two values, would fail the checks below.
        images->setUploadChapterImages(true);
        images->setMakeChapterImagesUniqueToEnclosure(false);
        ScriptedAsker asker;
        asker.answers.insert(QStringLiteral("enablePodloveAlert"), ExtensionAnswer{0, false, true});
        ExtensionSwitchFlow flow(asker.asker());
        // Clicking Podlove itself goes straight to the enabling question; the offer appears in the
        // flow that turns Spotify on.
        flow.toggle(feed, FeedExtension::Podlove, {});
        QCOMPARE(asker.asked, QStringList{QStringLiteral("enablePodloveAlert")});
        // The accessory starts from the image settings.
        QVERIFY(asker.questions.first().hasPodloveAccessory);
        QVERIFY(asker.questions.first().uploadChapterImages);
        QVERIFY(!asker.questions.first().makeImageFilenamesUnique);
        QVERIFY(feed->settings()->usePodloveExtension());
        QVERIFY(!images->uploadChapterImages());
        QVERIFY(images->makeChapterImagesUniqueToEnclosure());
    }

    void endpointPresetsMenu()
    {
        for (const EndpointKind kind : {EndpointKind::PingService, EndpointKind::WebSubHub}) {
            const QList<EndpointPreset> presets = endpointPresets(kind);
            // At least two, so that the sort check below has a pair to compare.
            QVERIFY(presets.size() >= 2);
            for (qsizetype index = 0; index < presets.size(); ++index) {
                QVERIFY(!refusalOfEndpointAddress(presets.at(index).urlString));
                // True in both directions: a WebSub hub preset has no method, and a ping service
                // preset must name one.
                QCOMPARE(presets.at(index).method.isEmpty(), kind == EndpointKind::WebSubHub);
                if (index > 0) {
                    // Neighbours are compared by the locale's rules, and equal names are allowed.
                    QVERIFY(presets.at(index - 1).name.localeAwareCompare(presets.at(index).name) <= 0);
                }
            }
            const EndpointPreset& first = presets.first();
            QVERIFY(isPresetAvailable(first, {}));
            // One match anywhere in the list of addresses in use is enough to make the preset
            // unavailable; here the match comes second.
            QVERIFY(!isPresetAvailable(first, {QUrl(QStringLiteral("https://other.example/")), QUrl(first.urlString)}));
            // The whole address counts. One that merely begins with the preset's address, here
            // with an "x" added, does not block it.
            QVERIFY(isPresetAvailable(first, {QUrl(first.urlString + QStringLiteral("x"))}));
        }
        // A list that is missing or not a list gives no presets.
        QVERIFY(endpointPresetsFromFile(QStringLiteral("/nonexistent.plist"), QStringLiteral("hubs")).isEmpty());
    }

    void endpointAddresses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://hub.example.com/") << true;
        QTest::newRow("http with a port") << QStringLiteral("http://127.0.0.1:8080/RPC2") << true;
        QTest::newRow("upper-case scheme") << QStringLiteral("HTTPS://hub.example.com/") << true;
        // An empty field is not refused, so an address can be cleared.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << false;
        QTest::newRow("gopher") << QStringLiteral("gopher://example.com/") << false;
        // Without a scheme the text is read as a relative path, not as a host, so it is refused
        // even though it looks like an address.
        QTest::newRow("no scheme") << QStringLiteral("hub.example.com") << false;
        // The scheme is fine here, but the third slash starts the path and leaves the host empty.
        QTest::newRow("no host") << QStringLiteral("http:///path") << false;
    }

    void endpointAddresses()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        // The function returns a refusal or nothing, so having a value means refused; hence the
        // negation.
        QCOMPARE(!refusalOfEndpointAddress(typed).has_value(), accepted);
    }

    void serverPathForChosenFolder_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("inside");
        QTest::newRow("subfolder") << QStringLiteral("site/media/episodes") << true;
        QTest::newRow("the site folder") << QStringLiteral("site") << true;
        // The dot-dot is resolved before the path is made relative, so the expected result is
        // "media/episodes"-style plain folders: here simply "media".
        QTest::newRow("through a dot-dot inside") << QStringLiteral("site/media/../media") << true;
        QTest::newRow("the folder above") << QStringLiteral(".") << false;
        // "site2" begins with the letters of "site", so a comparison of bare string prefixes would
        // wrongly count it as inside.
        QTest::newRow("a sibling with the same prefix") << QStringLiteral("site2/media") << false;
        // By its name the folder lies inside the site, but the link made in the test leads to
        // site2. The decision has to rest on the resolved path.
        QTest::newRow("a link leading out") << QStringLiteral("site/out") << false;
    }

    void serverPathForChosenFolder()
    {
        QFETCH(QString, chosen);
        QFETCH(bool, inside);
        QTemporaryDir root;
        const QString site = root.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site + QStringLiteral("/media/episodes")));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("site2/media"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("site2")), site + QStringLiteral("/out")));
        const QString folder = root.filePath(chosen);
        // The full name is needed because this test method has the same name and hides the
        // function inside the class.
        const auto path = nvl::feedsettings::serverPathForChosenFolder(site, folder);
        QCOMPARE(path.has_value(), inside);
        if (inside) {
            // The optional is read under `inside` alone, after the check above has shown that it
            // holds a value.
            QCOMPARE(*path, realpathRelative(site, folder));
            // The panel starts there again.
            QCOMPARE(QDir(startFolderForServerPath(site, *path)).canonicalPath(), QDir(folder).canonicalPath());
        }
    }

    void startFolderStaysInside()
    {
        QTemporaryDir root;
        const QString site = root.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site + QStringLiteral("/media")));
        // A stored path that climbs out is not followed; the panel falls back to the site folder.
        QCOMPARE(startFolderForServerPath(site, QStringLiteral("../..")), site);
        // Neither "missing" nor "deeper" exists, so the start is the nearest existing folder on
        // the way, "media".
        QCOMPARE(startFolderForServerPath(site, QStringLiteral("media/missing/deeper")),
                 site + QStringLiteral("/media"));
        QCOMPARE(startFolderForServerPath(site, QString()), site);
    }

    void previewServerURL_data()
    {
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("serverPath");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path, folder and file")
            << QStringLiteral("https://example.com/podcast") << QStringLiteral("media/files")
            << QStringLiteral("talk.pdf") << QStringLiteral("https://example.com/podcast/media/files/talk.pdf");
        // The slashes at the end of the address, around the folder and doubled within it all
        // shrink to single separators, giving the same result as the row above.
        QTest::newRow("slashes everywhere")
            << QStringLiteral("https://example.com/podcast/") << QStringLiteral("/media//files/")
            << QStringLiteral("talk.pdf") << QStringLiteral("https://example.com/podcast/media/files/talk.pdf");
        QTest::newRow("no folder") << QStringLiteral("https://example.com") << QString() << QStringLiteral("a.png")
                                   << QStringLiteral("https://example.com/a.png");
        // With no file name the address ends at the folder, with no slash after it.
        QTest::newRow("no file name") << QStringLiteral("https://example.com/podcast") << QStringLiteral("media")
                                      << QString() << QStringLiteral("https://example.com/podcast/media");
        // Without a web address there is nothing to build on, so the result is empty even though a
        // folder and a file are given.
        QTest::newRow("no web address") << QString() << QStringLiteral("media") << QStringLiteral("talk.pdf")
                                        << QString();
        QTest::newRow("a space in the name")
            << QStringLiteral("http://example.com:8080/") << QString() << QStringLiteral("my talk.pdf")
            << QStringLiteral("http://example.com:8080/my%20talk.pdf");
    }

    void previewServerURL()
    {
        QFETCH(QString, webAddress);
        QFETCH(QString, serverPath);
        QFETCH(QString, fileName);
        QFETCH(QString, expected);
        // Fully encoded, because the default text form of a QUrl shows the space as a space and
        // the "%20" row could not match. The namespace is spelled out since this method hides the
        // function of the same name.
        QCOMPARE(
            nvl::feedsettings::previewServerURL(QUrl(webAddress), serverPath, fileName).toString(QUrl::FullyEncoded),
            expected);
    }

    void htmlUploadServerKinds_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("imagesOwnServer");
        // The checks in htmlUploadServerKinds show the numbering: 0 is the feed's own server, 1
        // the enclosures' and 2 the images'.
        QTest::addColumn<quint64>("kind");
        QTest::addColumn<QString>("path");
        QTest::newRow("a picture, images on their own server")
            << QStringLiteral("photo.jpg") << true << quint64(2) << QStringLiteral("images");
        // Server and folder are decided separately: the picture goes to the feed's server, kind 0,
        // but still into the images folder.
        QTest::newRow("a picture, images on the feed's server")
            << QStringLiteral("photo.jpg") << false << quint64(0) << QStringLiteral("images");
        // Enclosures have a server of their own in all rows, yet a PDF is proposed for the feed's
        // server and folder.
        QTest::newRow("a document") << QStringLiteral("talk.pdf") << true << quint64(0) << QStringLiteral("feeds");
    }

    void htmlUploadServerKinds()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, imagesOwnServer);
        QFETCH(quint64, kind);
        QFETCH(QString, path);
        NVLFeed* feed = newFeed();
        NVLFeedPublishingSettings* settings = feed->publishingSettings();
        settings->setServerPath(QStringLiteral("feeds"));
        // The setting asks the opposite question to the column, so the value is negated.
        settings->imageSettings()->setUseFeedServer(!imagesOwnServer);
        settings->imageSettings()->setServerPath(QStringLiteral("images"));
        // The three folders have different names, so a path taken from the wrong settings object
        // shows up in the comparison.
        settings->enclosureSettings()->setUseFeedServer(false);
        settings->enclosureSettings()->setServerPath(QStringLiteral("media"));
        QTemporaryDir folder;
        const QString file = folder.filePath(fileName);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Real content: the kind comes from the file, not only its name.
        out.write(fileName.endsWith(u".jpg") ? QByteArray::fromHex("ffd8ffe000104a464946") : QByteArray("%PDF-1.4\n"));
        // Closing writes the buffered bytes to disk before proposalForFile looks at the file.
        out.close();
        const HTMLUploadProposal proposal = proposalForFile(feed, QUrl::fromLocalFile(file));
        QCOMPARE(proposal.serverKind, kind);
        QCOMPARE(proposal.serverPath, path);
        QCOMPARE(serverForKind(feed, kind), kind == 2 ? settings->imageSettings()->server() : settings->server());
        QCOMPARE(defaultServerPathForKind(feed, 1), QStringLiteral("media"));
        QCOMPARE(serverForKind(feed, 1), settings->enclosureSettings()->server());
        // A kind outside the known numbers gives a null server and no fallback to the feed's.
        QVERIFY(!serverForKind(feed, 7));
        QCOMPARE(enablesImagesServer(feed), imagesOwnServer);
        QVERIFY(enablesEnclosuresServer(feed));
    }

    void htmlUploadNameIsServerSafe()
    {
        NVLFeed* feed = newFeed();
        // The test creates no such file, so the server name has to come from the path alone.
        const HTMLUploadProposal proposal =
            proposalForFile(feed, QUrl::fromLocalFile(QStringLiteral("/tmp/Mein schöner Vortrag.pdf")));
        QVERIFY(!proposal.serverFilename.contains(QLatin1Char(' ')));
        QVERIFY(proposal.serverFilename.endsWith(QStringLiteral(".pdf")));
        // Compared with the sanitizer's own result, so the test does not repeat its rules for the
        // space and the umlaut; the two checks above fix the parts that matter whatever those
        // rules are.
        QCOMPARE(proposal.serverFilename,
                 StringExtensions::stringSanitizedForOnlineFileName(QStringLiteral("Mein schöner Vortrag.pdf")));
    }
};

// Starts a QCoreApplication without a GUI, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestFeedPanesCore)
#include "tst_feedpanescore.moc"
