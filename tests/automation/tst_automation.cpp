/*
 * Drives the automation layer directly against one loaded library and checks both its answers and
 * what it leaves in the model. Intent tests mostly go through handle(), which parses raw values,
 * creates the handler and waits for its answer, while resolve() asks about a single parameter. The
 * slots share the fixture and a temporary folder, and Qt Test runs them in the order declared, so
 * feeds and files made by one slot are still there for the next. Where a request must be refused
 * without effect, the test saves first and then checks that the main context has no changes.
 */
#include "AutomationFixture.h"

#include "automation/IntentConversions.h"
#include "automation/IntentParameters.h"
#include "automation/NVLFeedIntentHandlers.h"
#include "automation/NVLIntentHandler.h"
#include "automation/ObjectPaths.h"
#include "automation/ScriptingCommands.h"
#include "automation/ScriptingModel.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStore.h"
#include "useroperations/FolderItemOperations.h"

#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace IntentConversions;

namespace {

// Builds the map by which a caller names a library object. The identifier need not exist: values
// such as "gone" still pass parse(), so it is the handler that has to deal with an object it
// cannot find.
QVariantMap object(const QString& identifier)
{
    return {{QStringLiteral("identifier"), identifier}};
}

} // namespace

// The automation service's logic without a bus: object paths, the checking of what callers send,
// the conversions, the ten intents, the script properties and the commands, on a real library.
class AutomationTest final : public QObject {
    Q_OBJECT

private:
    AutomationFixture m_fixture;
    // Holds the media files, the FIFO and the saved feed document. QTemporaryDir deletes the
    // folder with its contents when the test object is destroyed.
    QTemporaryDir m_files;

    // Takes an intent the whole way from raw values to its response. Refused parameters end the
    // run through qFatal, so values that parse() should reject belong in the parameter table test
    // and not here.
    NVLIntentResponse handle(const QString& intent, const QVariantMap& values)
    {
        const nvl::Result<IntentParameters> parameters = IntentParameters::parse(intent, values);
        if (!parameters) {
            qFatal("Refused parameters: %s", qPrintable(parameters.error().localizedDescription()));
        }
        // The handler is owned by this scope while the event loop runs below, so an answer that
        // comes later still finds it alive.
        std::unique_ptr<NVLIntentHandler> handler = NVLIntentHandler::handlerForIntent(intent, m_fixture.environment());
        std::optional<NVLIntentResponse> answer;
        handler->handle(*parameters, [&](const NVLIntentResponse& response) { answer = response; });
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 10000)) {
            qFatal("%s never answered", qPrintable(intent));
        }
        return *answer;
    }

    // Asks how one parameter resolves, without performing the intent. Both results are
    // dereferenced unchecked, so pass only values that parse() accepts and a parameter that the
    // handler resolves.
    NVLResolutionResult resolve(const QString& intent, const QString& parameter, const QVariantMap& values)
    {
        auto handler = NVLIntentHandler::handlerForIntent(intent, m_fixture.environment());
        return *handler->resolve(parameter, *IntentParameters::parse(intent, values));
    }

    // Writes a file into the temporary folder, replacing one of the same name, and returns its
    // path with the folder included. Tests need that form because parse() refuses a bare relative
    // name such as "a.mp3".
    QString writeFile(const QString& name, const QByteArray& data)
    {
        QFile file(m_files.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            qFatal("Cannot write %s", qPrintable(name));
        }
        return file.fileName();
    }

private Q_SLOTS:
    // When one of these checks fails, Qt Test runs none of the test functions, so they can rely on
    // a loaded library without checking for it.
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY(m_fixture.setUp());
    }

    void cleanupTestCase() { m_fixture.tearDown(); }

    void withoutALibraryEveryIntentFails()
    {
        // This manager never loads anything. Each intent in the table is then called with an empty
        // map, which also requires parse() to accept missing parameters: what is absent is the
        // handler's business, not the parser's.
        NVLLibraryManager unloaded;
        AutomationEnvironment environment;
        environment.library = &unloaded;
        for (auto table = IntentParameters::intentTables().cbegin(); table != IntentParameters::intentTables().cend();
             ++table) {
            std::optional<NVLIntentResponse> answer;
            NVLIntentHandler::handlerForIntent(table.key(), environment)
                ->handle(*IntentParameters::parse(table.key(), {}),
                         [&](const NVLIntentResponse& response) { answer = response; });
            // There is no wait before this check, so the answer has to arrive before handle()
            // returns. The response must also carry no properties, not even empty groups.
            QVERIFY2(answer && answer->code() == NVLIntentResponse::Failure && answer->properties().isEmpty(),
                     qPrintable(table.key()));
        }
        std::optional<nvl::Result<NVLFeedItem*>> made;
        NVLCreateCommand(environment).perform(QStringLiteral("feed item"), nullptr, {}, [&](const auto& result) {
            made = result;
        });
        QVERIFY(made && !*made);
        QCOMPARE(made->error().localizedDescription(), QStringLiteral("Library not loaded."));
        // Both objects are null as well, yet the message is about the library: that check has to
        // come before the arguments are looked at.
        QCOMPARE(ScriptingCommands::move(environment, nullptr, nullptr).error().localizedDescription(),
                 QStringLiteral("Library not loaded."));
    }

    void pathElementsAreInjective()
    {
        // The identifiers cover path characters, the empty string, a letter outside ASCII, 300
        // characters and two ordinary forms. "_41" looks like an escape already, hexadecimal 41
        // being the letter A, so its underscore has to be escaped itself or it could not be read
        // back.
        const QStringList identifiers = {QStringLiteral("../x y"),    QString(),
                                         QStringLiteral("é"),         QString(300, QLatin1Char('z')),
                                         QStringLiteral("_41"),       QStringLiteral("A969BF91-2DCD"),
                                         QStringLiteral("RootFolder")};
        QSet<QString> elements;
        for (const QString& identifier : identifiers) {
            const QString element = ObjectPaths::escape(identifier);
            // The pattern needs at least one character, so even the empty identifier must be
            // written as something; an empty path element would not be valid on the bus.
            QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9_]+$")).match(element).hasMatch(),
                     qPrintable(element));
            QCOMPARE(ObjectPaths::unescape(element), std::optional<QString>(identifier));
            elements.insert(element);
            const std::optional<ObjectPaths::Target> target = ObjectPaths::parse(ObjectPaths::itemPath(identifier));
            QVERIFY(target && target->kind == ObjectPaths::Kind::Item && target->identifier == identifier);
        }
        // Seven different identifiers must give seven different elements. A collision would shrink
        // the set and mean that one path could name two objects.
        QCOMPARE(elements.size(), identifiers.size());
        // Elements escape() never writes name nothing: an escaped letter, a cut escape, other bytes.
        for (const char* element : {"_41", "_4", "_zz", "a-b", "", "_c3"}) {
            // Accepting "_41" would give the letter A a second spelling and so one object two
            // paths. "_c3" is the first byte of a two-byte UTF-8 sequence with nothing after it,
            // so it decodes to no character.
            QVERIFY2(!ObjectPaths::unescape(QLatin1String(element)), element);
        }
        // An object path has exactly one element after its kind, so a second one makes it invalid,
        // and so does a kind that is not known.
        QVERIFY(!ObjectPaths::parse(QStringLiteral("/com/corvantine/Nivolo/feeds/a/b")));
        QVERIFY(!ObjectPaths::parse(QStringLiteral("/com/corvantine/Nivolo/things/a")));
    }

    // Each row sends one bad value and gives the text its error must begin with: the offending
    // key, or the intent's own name when no such intent exists. A caller can thus tell which
    // argument was wrong.
    void parametersAreCheckedBeforeAnythingChanges_data()
    {
        QTest::addColumn<QString>("intent");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QString>("named");
        QTest::newRow("unknown key") << "AddNewItemToFeed"
                                     << QVariantMap{{QStringLiteral("titel"), QStringLiteral("x")}} << "titel";
        QTest::newRow("text as number") << "AddNewItemToFeed" << QVariantMap{{QStringLiteral("title"), 5}} << "title";
        QTest::newRow("relative address")
            << "AddNewItemToFeed" << QVariantMap{{QStringLiteral("link"), QStringLiteral("x y")}} << "link";
        QTest::newRow("relative file") << "AddNewItemToFeed"
                                       << QVariantMap{{QStringLiteral("enclosureUploadFile"), QStringLiteral("a.mp3")}}
                                       << "enclosureUploadFile";
        QTest::newRow("object without identifier")
            << "FindItems" << QVariantMap{{QStringLiteral("feed"), QVariantMap{}}} << "feed";
        QTest::newRow("bad date") << "FindItems"
                                  << QVariantMap{{QStringLiteral("date"), QVariantMap{{QStringLiteral("year"), 2025},
                                                                                      {QStringLiteral("month"), 13}}}}
                                  << "date";
        // Types are not converted in either direction: the text "3" is no number here, just as the
        // number 5 is no title above.
        QTest::newRow("number as text") << "SetPodcastPropertiesOnItem"
                                        << QVariantMap{{QStringLiteral("episode"), QStringLiteral("3")}} << "episode";
        QTest::newRow("no such intent") << "MakeCoffee" << QVariantMap{} << "MakeCoffee";
    }

    // Only parse() is called and no handler is created, so a bad request is turned down before
    // there is code running that could touch the library.
    void parametersAreCheckedBeforeAnythingChanges()
    {
        QFETCH(QString, intent);
        QFETCH(QVariantMap, values);
        QFETCH(QString, named);
        const nvl::Result<IntentParameters> parsed = IntentParameters::parse(intent, values);
        QVERIFY(!parsed);
        QCOMPARE(parsed.error().domain(), IntentParameters::InvalidArgumentsDomain);
        QVERIFY2(parsed.error().localizedDescription().startsWith(named),
                 qPrintable(parsed.error().localizedDescription()));
    }

    void conversionsAtTheirEdges()
    {
        NVLFolder* a = m_fixture.addFolder(QStringLiteral("A"));
        NVLFolder* b = m_fixture.addFolder(QStringLiteral("B"), a);
        // Plain lies two levels down in B and has a single item with an empty title. Cast lies
        // directly in the root with both extensions on, which gives one feed for each side of the
        // checks below.
        NVLFeed* plain = m_fixture.addFeed(QStringLiteral("Plain"), {QString()}, b);
        NVLFeed* podcast = m_fixture.addFeed(QStringLiteral("Cast"), {QStringLiteral("One")}, nullptr, true, true);
        // The path of a folder includes the folder itself, while a feed's subtitle stops at the
        // folder that holds it. That is why B and the feed inside it give the same text.
        QCOMPARE(displayPath(b), QStringLiteral("Top Level → A → B"));
        QCOMPARE(intentsFeed(plain).subtitleString(), QStringLiteral("Top Level → A → B"));
        QCOMPARE(intentsFeed(podcast).subtitleString(), QStringLiteral("Top Level"));

        const NVLIntentsFeedItem untitled = intentsItem(plain->items().first());
        // The placeholder is for display only. The title value stays empty, so a caller can still
        // tell an untitled item from one that is really called "No Title".
        QCOMPARE(untitled.displayString(), QStringLiteral("No Title"));
        QCOMPARE(untitled.value(QStringLiteral("title")).toString(), QString());
        // Without the extensions their groups stay empty, 0 for enumerations.
        QCOMPARE(untitled.value(QStringLiteral("episodeBlocked")).toLongLong(), 0);
        QCOMPARE(untitled.value(QStringLiteral("sparkleInformationalUpdate")).toLongLong(), 0);

        NVLFeedItem* item = podcast->items().first();
        // An explicit false has to differ from no value at all: it converts to 2, whereas the item
        // of the plain feed above gave 0. A type outside the known ones, such as "other", falls
        // back to 0 as well.
        item->podcastAttributes()->setBlock(false);
        item->podcastAttributes()->setEpisodeType(QStringLiteral("other"));
        item->sparkleAttributes()->setInformationalUpdate(3);
        item->sparkleAttributes()->setInstallationType(QStringLiteral("package"));
        NVLIntentsFeedItem converted = intentsItem(item);
        QCOMPARE(converted.value(QStringLiteral("episodeBlocked")).toLongLong(), 2);
        QCOMPARE(converted.value(QStringLiteral("episodeType")).toLongLong(), 0);
        QCOMPARE(converted.value(QStringLiteral("episodeAdvisory")).toLongLong(), 0);
        // The stored mode 3 is reported as a plain 1. The way back is tested in
        // podcastAndAppcastProperties, where 1 together with a version limit is stored as 3.
        QCOMPARE(converted.value(QStringLiteral("sparkleInformationalUpdate")).toLongLong(), 1);
        QCOMPARE(converted.value(QStringLiteral("sparkleInstallationType")).toLongLong(), 2);

        // An upload whose file has gone converts without the file and its flag.
        const QString media = writeFile(QStringLiteral("gone.mp3"), QByteArray(64, 'x'));
        QVERIFY(item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(media)));
        QVERIFY(intentsItem(item).properties().contains(QStringLiteral("enclosureUploadFile")));
        // Only the disk changes here, not the item, so the second conversion can differ from the
        // first only if it looks for the file each time.
        QFile::remove(media);
        converted = intentsItem(item);
        QVERIFY(!converted.properties().contains(QStringLiteral("enclosureUploadFile")));
        QVERIFY(!converted.properties().contains(QStringLiteral("enclosureUploadNextTime")));

        const NVLIntentsFolder folder = intentsFolder(a);
        // A folder lists just the feeds directly inside it. Plain is in B, so A has no feeds of
        // its own and the feed turns up one level down, in the nested map of its only subfolder.
        QCOMPARE(folder.value(QStringLiteral("feeds")).value<QList<QVariantMap>>().size(), 0);
        const QList<QVariantMap> subfolders = folder.value(QStringLiteral("subfolders")).value<QList<QVariantMap>>();
        QCOMPARE(subfolders.size(), 1);
        QCOMPARE(subfolders.first().value(QStringLiteral("feeds")).value<QList<QVariantMap>>().size(), 1);
    }

    void addNewItemToFeed()
    {
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Adds"), {QStringLiteral("old")});
        auto* first = m_fixture.context()->insertNewObject<NVLCategory>(NVLCategory::entityName());
        first->setName(QStringLiteral("first"));
        auto* second = m_fixture.context()->insertNewObject<NVLCategory>(NVLCategory::entityName());
        second->setName(QStringLiteral("second"));
        // The feed holds its categories as first, second. The request below asks for them the
        // other way round, so that the two orders can be told apart.
        feed->addItemCategoriesObject(first);
        feed->addItemCategoriesObject(second);
        QVERIFY(m_fixture.save());

        const QString media = writeFile(QStringLiteral("episode.mp3"), QByteArray(1000, 'a'));
        // The unknown category in the middle must be skipped without failing the intent, and the
        // caller's order kept: second, nope, first has to leave second, first.
        const NVLIntentResponse added = handle(
            QStringLiteral("AddNewItemToFeed"),
            {{QStringLiteral("feed"), object(feed->identifier())},
             {QStringLiteral("title"), QStringLiteral("New")},
             {QStringLiteral("categories"),
              QVariantList{object(second->identifier()), object(QStringLiteral("nope")), object(first->identifier())}},
             {QStringLiteral("enclosureUploadFile"), media}});
        QCOMPARE(added.code(), NVLIntentResponse::Success);
        // New items go on top, so the added one is at index 0 and "old" has moved to index 1. It
        // must also be a published item and not a draft.
        NVLFeedItem* item = feed->items().first();
        QCOMPARE(item->title(), QStringLiteral("New"));
        QVERIFY(!item->isDraft());
        QCOMPARE(item->categories(), (QList<NVLCategory*>{second, first}));
        QCOMPARE(item->enclosure()->upload()->localFileURL(), QUrl::fromLocalFile(media));
        QCOMPARE(added.value(QStringLiteral("item")).toMap().value(QStringLiteral("identifier")).toString(),
                 item->identifier());
        // Stores the successful addition, so that unchanged() in the loop below judges the refused
        // requests alone.
        QVERIFY(m_fixture.save());

        // A FIFO would block whoever reads it next: refused, and nothing is added.
        const QString fifo = m_files.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        // A FIFO, a folder and a file that does not exist are all well-formed paths, so parse()
        // lets them through and the handler has to turn them down by looking at the disk.
        for (const QString& path : {fifo, m_files.path(), m_files.filePath(QStringLiteral("missing.mp3"))}) {
            const NVLIntentResponse refused =
                handle(QStringLiteral("AddNewItemToFeed"), {{QStringLiteral("feed"), object(feed->identifier())},
                                                            {QStringLiteral("title"), QStringLiteral("x")},
                                                            {QStringLiteral("enclosureUploadFile"), path}});
            QCOMPARE(refused.code(), NVLAddNewItemToFeedIntentResponse::InvalidEnclosureFile);
            QVERIFY(m_fixture.unchanged());
        }
        // "New" and "old" are still the only two items after three refusals.
        QCOMPARE(feed->items().size(), 2);
        // The enclosure itself refuses anything but a regular file.
        QVERIFY(!item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(fifo)));

        // A feed that cannot be found has no code of its own here; the intent answers with the
        // general failure.
        QCOMPARE(handle(QStringLiteral("AddNewItemToFeed"), {{QStringLiteral("feed"), object(QStringLiteral("gone"))},
                                                             {QStringLiteral("title"), QStringLiteral("x")}})
                     .code(),
                 NVLIntentResponse::Failure);

        // Resolutions.
        const QVariantMap feedOnly{{QStringLiteral("feed"), object(feed->identifier())}};
        // A title of nothing but white space counts as missing, so the caller is asked for one.
        QVERIFY(resolve(QStringLiteral("AddNewItemToFeed"), QStringLiteral("title"),
                        {{QStringLiteral("title"), QStringLiteral(" \t ")}})
                    .kind() == NVLResolutionResult::Kind::NeedsValue);
        // Space is trimmed at both ends and kept inside: " a b " resolves to "a b".
        QCOMPARE(resolve(QStringLiteral("AddNewItemToFeed"), QStringLiteral("title"),
                         {{QStringLiteral("title"), QStringLiteral(" a b ")}})
                     .value(),
                 QVariant(QStringLiteral("a b")));
        QVERIFY(resolve(QStringLiteral("AddNewItemToFeed"), QStringLiteral("enclosureUploadFile"),
                        {{QStringLiteral("enclosureUploadFile"), m_files.path()}})
                    .kind() == NVLResolutionResult::Kind::Unsupported);
        // A plain feed can take an item without a file, so leaving the parameter out is fine. The
        // podcast feed below turns the same omission into NeedsValue.
        QVERIFY(resolve(QStringLiteral("AddNewItemToFeed"), QStringLiteral("enclosureUploadFile"), feedOnly).kind() ==
                NVLResolutionResult::Kind::NotRequired);
        NVLFeed* podcast = m_fixture.addFeed(QStringLiteral("Needs files"), {}, nullptr, true);
        QVERIFY(resolve(QStringLiteral("AddNewItemToFeed"), QStringLiteral("enclosureUploadFile"),
                        {{QStringLiteral("feed"), object(podcast->identifier())}})
                    .kind() == NVLResolutionResult::Kind::NeedsValue);
        auto handler = NVLIntentHandler::handlerForIntent(QStringLiteral("AddNewItemToFeed"), m_fixture.environment());
        const auto options = handler->provideOptions(
            QStringLiteral("categories"),
            *IntentParameters::parse(QStringLiteral("AddNewItemToFeed"),
                                     {{QStringLiteral("feed"), object(QStringLiteral("gone"))}}));
        // There are two layers to check: the optional says whether this parameter offers options
        // at all, and the result inside it whether they could be worked out. Here the first is set
        // and the second holds an error.
        QVERIFY(options && !*options);
        QCOMPARE(options->error().domain(), QStringLiteral("NVLAddNewItemToFeedErrorDomain"));
        QCOMPARE(options->error().code(), 10001);
        QCOMPARE(options->error().localizedDescription(), QStringLiteral("The feed cannot be found."));
        QVERIFY(m_fixture.save());
    }

    void setPropertiesOnItem()
    {
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Props"), {QStringLiteral("before")});
        NVLFeedItem* item = feed->items().first();
        const QString media = writeFile(QStringLiteral("props.mp3"), QByteArray(10, 'b'));
        QVERIFY(item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(media)));
        QVERIFY(m_fixture.save());
        const QVariantMap target{{QStringLiteral("item"), object(item->identifier())}};

        // A file to upload and a hand-set enclosure type contradict each other. The title is in
        // the request on purpose: had it been written before the conflict was noticed, the item
        // would no longer be called "before".
        QVariantMap conflict = target;
        conflict.insert(QStringLiteral("title"), QStringLiteral("after"));
        conflict.insert(QStringLiteral("enclosureUploadFile"), media);
        conflict.insert(QStringLiteral("enclosureType"), QStringLiteral("audio/mpeg"));
        QCOMPARE(handle(QStringLiteral("SetPropertiesOnItem"), conflict).code(),
                 NVLSetPropertiesOnItemIntentResponse::EnclosureConflict);
        QVERIFY(m_fixture.unchanged());
        QCOMPARE(item->title(), QStringLiteral("before"));
        QCOMPARE(handle(QStringLiteral("SetPropertiesOnItem"), {{QStringLiteral("item"), object(QStringLiteral("no"))}})
                     .code(),
                 NVLSetPropertiesOnItemIntentResponse::ItemNotFound);
        QVariantMap fifo = target;
        // The "pipe" entry is created by addNewItemToFeed, so this is a FIFO only when that slot
        // has run earlier in the same process.
        fifo.insert(QStringLiteral("enclosureUploadFile"), m_files.filePath(QStringLiteral("pipe")));
        QCOMPARE(handle(QStringLiteral("SetPropertiesOnItem"), fifo).code(),
                 NVLSetPropertiesOnItemIntentResponse::EnclosureFileNotAccessible);
        QVERIFY(m_fixture.unchanged());

        QVariantMap change = target;
        change.insert(QStringLiteral("uniqueID"), QStringLiteral("guid-1"));
        change.insert(QStringLiteral("enclosureURL"), QUrl(QStringLiteral("https://example.com/a.mp3")));
        change.insert(QStringLiteral("mediaThumbnailURL"), QStringLiteral("https://example.com/t.jpg"));
        change.insert(QStringLiteral("wordPressTags"), QStringList{QStringLiteral("ignored")});
        // The parts carry no time zone and no minutes. They are read as local time, so the hour 14
        // must come back as 14 after toLocalTime(), wherever the test runs.
        change.insert(QStringLiteral("pubDate"), QVariantMap{{QStringLiteral("year"), 2025},
                                                             {QStringLiteral("month"), 6},
                                                             {QStringLiteral("day"), 3},
                                                             {QStringLiteral("hour"), 14}});
        // The QUrl put in above is dropped before the call, so the address is sent as text like
        // the other addresses in this request.
        change.remove(QStringLiteral("enclosureURL"));
        change.insert(QStringLiteral("enclosureURL"), QStringLiteral("https://example.com/a.mp3"));
        // Read before the call, because setting a unique ID must replace the identifier alone and
        // leave the permalink flag as it was.
        const bool permaLink = item->guidIsPermaLink();
        const NVLIntentResponse changed = handle(QStringLiteral("SetPropertiesOnItem"), change);
        QCOMPARE(changed.code(), NVLIntentResponse::Success);
        QCOMPARE(item->guid(), QStringLiteral("guid-1"));
        QCOMPARE(item->guidIsPermaLink(), permaLink);
        // The item had props.mp3 waiting for upload. Giving an enclosure address replaces that, so
        // the upload has to be gone and not merely hidden behind the new address.
        QVERIFY(!item->enclosure()->upload());
        QCOMPARE(item->enclosure()->url(), QUrl(QStringLiteral("https://example.com/a.mp3")));
        // addFeed() does not set this switch. The thumbnail address in the request has to turn the
        // media extension on for the whole feed, although only one item was addressed.
        QVERIFY(feed->settings()->useMediaExtension());
        QCOMPARE(item->pubDate().toLocalTime().time().hour(), 14);
        QVERIFY(m_fixture.save());
    }

    void podcastAndAppcastProperties()
    {
        NVLFeed* plain = m_fixture.addFeed(QStringLiteral("No cast"), {QStringLiteral("i")});
        NVLFeed* cast =
            m_fixture.addFeed(QStringLiteral("Podcast and appcast"), {QStringLiteral("e")}, nullptr, true, true);
        QVERIFY(m_fixture.save());
        // The feed has neither extension. Both intents must refuse because of that, the Sparkle
        // one even though its request names the item and nothing to set.
        const QVariantMap onPlain{{QStringLiteral("item"), object(plain->items().first()->identifier())},
                                  {QStringLiteral("episode"), 3}};
        QCOMPARE(handle(QStringLiteral("SetPodcastPropertiesOnItem"), onPlain).code(),
                 NVLSetPodcastPropertiesOnItemIntentResponse::PodcastExtensionNotUsed);
        QCOMPARE(handle(QStringLiteral("SetSparklePropertiesOnItem"),
                        {{QStringLiteral("item"), onPlain.value(QStringLiteral("item"))}})
                     .code(),
                 NVLSetSparklePropertiesOnItemIntentResponse::AppcastExtensionNotUsed);
        QVERIFY(m_fixture.unchanged());

        NVLFeedItem* item = cast->items().first();
        const QVariantMap target{{QStringLiteral("item"), object(item->identifier())}};
        // The artwork is given both as an address and as a file, which is the conflict. Taking the
        // file out below is enough for the same request to succeed, so the odd type value 9 is not
        // what was refused.
        QVariantMap podcast = target;
        podcast.insert(QStringLiteral("episode"), 7);
        podcast.insert(QStringLiteral("type"), 9);
        podcast.insert(QStringLiteral("blocked"), 1);
        podcast.insert(QStringLiteral("imageURL"), QStringLiteral("https://example.com/i.png"));
        podcast.insert(QStringLiteral("imageUploadFile"), writeFile(QStringLiteral("i.png"), "png"));
        QCOMPARE(handle(QStringLiteral("SetPodcastPropertiesOnItem"), podcast).code(),
                 NVLSetPodcastPropertiesOnItemIntentResponse::ArtworkConflict);
        QVERIFY(m_fixture.unchanged());
        podcast.remove(QStringLiteral("imageUploadFile"));
        // Remembered because type 9 stands for no episode type: it has to be passed over while the
        // episode number and the block flag of the same request are applied. A known value, 2,
        // then stores "trailer".
        const QString typeBefore = item->podcastAttributes()->episodeType();
        QCOMPARE(handle(QStringLiteral("SetPodcastPropertiesOnItem"), podcast).code(), NVLIntentResponse::Success);
        QCOMPARE(item->podcastAttributes()->episode(), 7);
        QVERIFY(item->podcastAttributes()->block());
        // Other values leave the episode type.
        QCOMPARE(item->podcastAttributes()->episodeType(), typeBefore);
        QCOMPARE(handle(QStringLiteral("SetPodcastPropertiesOnItem"),
                        {{QStringLiteral("item"), target.value(QStringLiteral("item"))}, {QStringLiteral("type"), 2}})
                     .code(),
                 NVLIntentResponse::Success);
        QCOMPARE(item->podcastAttributes()->episodeType(), QStringLiteral("trailer"));

        // Gives the item values that the next request does not mention. SetSparklePropertiesOnItem
        // writes these settings as a set, so sending only the version must reset the informational
        // update to 0 and empty its versions and the installation type.
        item->sparkleAttributes()->setInformationalUpdate(2);
        item->sparkleAttributes()->setInformationalUpdateVersions(QStringLiteral("1.0"));
        item->sparkleAttributes()->setInstallationType(QStringLiteral("package"));
        QVariantMap sparkle = target;
        sparkle.insert(QStringLiteral("appVersion"), QStringLiteral("2.0"));
        QCOMPARE(handle(QStringLiteral("SetSparklePropertiesOnItem"), sparkle).code(), NVLIntentResponse::Success);
        QCOMPARE(item->enclosure()->sparkleEnclosure()->version(), QStringLiteral("2.0"));
        QCOMPARE(item->sparkleAttributes()->informationalUpdate(), 0);
        QCOMPARE(item->sparkleAttributes()->informationalUpdateVersions(), QString());
        QCOMPARE(item->sparkleAttributes()->installationType(), QString());
        // The stored mode depends on more than the flag: 1 together with a version below which it
        // applies is stored as 3.
        sparkle.insert(QStringLiteral("informationalUpdate"), 1);
        sparkle.insert(QStringLiteral("informationalUpdateBelowVersion"), QStringLiteral("1.5"));
        QCOMPARE(handle(QStringLiteral("SetSparklePropertiesOnItem"), sparkle).code(), NVLIntentResponse::Success);
        QCOMPARE(item->sparkleAttributes()->informationalUpdate(), 3);
        QCOMPARE(handle(QStringLiteral("SetSparklePropertiesOnItem"),
                        {{QStringLiteral("item"), object(QStringLiteral("x"))}})
                     .code(),
                 NVLSetSparklePropertiesOnItemIntentResponse::ItemNotFound);
        QVERIFY(m_fixture.save());
    }

    // Feeds as people get them keep no name of their own: the name is the channel title.
    void findFeedsByTheNameShown()
    {
        NVLFolder* folder = m_fixture.addFolder(QStringLiteral("Named"));
        const nvl::Result<NVLFeed*> imported = FolderItemOperations::importFeedFile(
            m_fixture.library(),
            QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/blog-atom.xml")), folder);
        QVERIFY2(imported, imported ? "" : qPrintable(imported.error().localizedDescription()));
        // What the new-feed sheet leaves: a channel title, no stored name.
        auto* typed = m_fixture.context()->insertNewObject<NVLFeed>(NVLFeed::entityName());
        typed->channel()->setTitle(QStringLiteral("Wörkshop Diary"));
        // Index 1 puts this feed right after the imported one, which is the folder's first child.
        QVERIFY(folder->insertChild(typed, 1));
        // A stored name hides the title.
        NVLFeed* renamed = m_fixture.addFeed(QStringLiteral("Renamed"), {}, folder);
        // The title now holds both "Workshop" and "before", two words searched for below. If the
        // search looked at titles of feeds that have a stored name, this feed would turn up in
        // either.
        renamed->channel()->setTitle(QStringLiteral("Workshop Notes from before"));
        renamed->setName(QStringLiteral("Renamed"));
        QVERIFY(m_fixture.save());
        // The qualified call reads the stored name through the base class. It is empty, so a match
        // on this feed below can only come from the channel title.
        QVERIFY((*imported)->NVLFeedAccessors::name().isEmpty());

        // Searches the whole library, feeds of earlier slots included, so the terms have to fit
        // only the feeds made here. The names are sorted because the order of the results is not
        // under test.
        auto found = [&](const QString& name) {
            QStringList names;
            for (const QVariantMap& feed : handle(QStringLiteral("FindFeeds"), {{QStringLiteral("name"), name}})
                                               .value(QStringLiteral("feeds"))
                                               .value<QList<QVariantMap>>()) {
                names.append(feed.value(QStringLiteral("name")).toString());
            }
            names.sort();
            return names;
        };
        QCOMPARE(found(QStringLiteral("Notes from the Workshop")),
                 QStringList{QStringLiteral("Notes from the Workshop")});
        // Part of a name is enough, and case and accents do not count: "workshop" finds "Wörkshop
        // Diary" as well as the imported feed.
        QCOMPARE(found(QStringLiteral("workshop")),
                 (QStringList{QStringLiteral("Notes from the Workshop"), QStringLiteral("Wörkshop Diary")}));
        QCOMPARE(found(QStringLiteral("renamed")), QStringList{QStringLiteral("Renamed")});
        QCOMPARE(found(QStringLiteral("before")), QStringList());
    }

    void searchesExportAndRemoval()
    {
        NVLFolder* folder = m_fixture.addFolder(QStringLiteral("Search"));
        NVLFolder* inner = m_fixture.addFolder(QStringLiteral("Inner"), folder);
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Zürich Daily"),
                                          {QStringLiteral("Zürich by night"), QStringLiteral("Bern")}, folder);
        m_fixture.addFeed(QStringLiteral("Deeper"), {}, inner);
        // The time is close to midnight on purpose. The search below must find the item on 3 June
        // and not on 4 June, which fails west of UTC if days are compared in UTC: 23:30 at UTC-5
        // is already 04:30 on the 4th there.
        feed->items().at(1)->setPubDate(QDateTime(QDate(2025, 6, 3), QTime(23, 30)));
        QVERIFY(m_fixture.save());

        const QList<QVariantMap> all =
            handle(QStringLiteral("FindFeeds"), {}).value(QStringLiteral("feeds")).value<QList<QVariantMap>>();
        // Without criteria each feed is found. Earlier slots have left feeds behind, so the
        // expected number is taken from the model and not written down here.
        QCOMPARE(all.size(), ScriptingModel::allFeeds(m_fixture.context()).size());
        // An empty name is treated as no criterion, and a folder limits the search to the feeds
        // directly in it: "Deeper", one level further down in Inner, must not be counted.
        const QList<QVariantMap> direct =
            handle(QStringLiteral("FindFeeds"),
                   {{QStringLiteral("folder"), object(folder->identifier())}, {QStringLiteral("name"), QString()}})
                .value(QStringLiteral("feeds"))
                .value<QList<QVariantMap>>();
        QCOMPARE(direct.size(), 1);
        QCOMPARE(direct.first().value(QStringLiteral("identifier")).toString(), feed->identifier());
        QCOMPARE(handle(QStringLiteral("FindFeeds"), {{QStringLiteral("name"), QStringLiteral("zurich")}})
                     .value(QStringLiteral("feeds"))
                     .value<QList<QVariantMap>>()
                     .size(),
                 1);

        auto items = [&](const QVariantMap& values) {
            QStringList titles;
            for (const QVariantMap& item : handle(QStringLiteral("FindItems"), values)
                                               .value(QStringLiteral("items"))
                                               .value<QList<QVariantMap>>()) {
                titles.append(item.value(QStringLiteral("title")).toString());
            }
            return titles;
        };
        const QVariantMap inFeed{{QStringLiteral("feed"), object(feed->identifier())}};
        QVariantMap byTitle = inFeed;
        // Differs from the stored title in case and accent, so the match shows that items are
        // searched as loosely as feeds are.
        byTitle.insert(QStringLiteral("title"), QStringLiteral("ZURICH"));
        QCOMPARE(items(byTitle), QStringList{QStringLiteral("Zürich by night")});
        QVariantMap byDay = inFeed;
        byDay.insert(
            QStringLiteral("date"),
            QVariantMap{{QStringLiteral("year"), 2025}, {QStringLiteral("month"), 6}, {QStringLiteral("day"), 3}});
        QCOMPARE(items(byDay), QStringList{QStringLiteral("Bern")});
        byDay.insert(
            QStringLiteral("date"),
            QVariantMap{{QStringLiteral("year"), 2025}, {QStringLiteral("month"), 6}, {QStringLiteral("day"), 4}});
        QCOMPARE(items(byDay), QStringList());
        // A feed that cannot be found has to narrow the search to nothing. Were the criterion
        // dropped instead, the answer would be the items of the whole library.
        QCOMPARE(items({{QStringLiteral("feed"), object(QStringLiteral("gone"))}}), QStringList());

        // Two exports in a row: the same bytes as the writer's, the same name, nothing left behind.
        // The channel's dates are those of each writing: one clock reading for all of them, or a
        // second that turns between an export and the writer's own document tells them apart.
        NVLFeedChannelAttributes::setCurrentDateProvider(
            [] { return QDateTime(QDate(2025, 6, 5), QTime(8, 0), Qt::UTC); });
        // A failed QCOMPARE returns from the slot at once. The guard puts the real clock back on
        // that way out too, so later slots do not run with a frozen date.
        const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });
        // Only the last part of the stored name may survive as the name of the exported file:
        // "../../daily.xml" has to become "daily.xml", without the steps to parent folders.
        feed->publishingSettings()->setServerFilename(QStringLiteral("../../daily.xml"));
        for (int round = 0; round < 2; ++round) {
            const NVLIntentResponse exported = handle(QStringLiteral("ExportFeed"), inFeed);
            QCOMPARE(exported.code(), NVLIntentResponse::Success);
            const AutomationFile file = exported.value(QStringLiteral("file")).value<AutomationFile>();
            QCOMPARE(file.name, QStringLiteral("daily.xml"));
            QCOMPARE(file.data, *NVLFeedXMLWriter::data(*feed));
        }
        QCOMPARE(QDir(nvl::FileUtilities::privateTemporaryFolder()).entryList(QDir::Files), QStringList());
        // The export reports a missing feed in two ways, by its code and by a text property with
        // the reason.
        const NVLIntentResponse missing =
            handle(QStringLiteral("ExportFeed"), {{QStringLiteral("feed"), object(QStringLiteral("gone"))}});
        QCOMPARE(missing.code(), NVLExportFeedIntentResponse::ExportFailed);
        QCOMPARE(missing.value(QStringLiteral("exportError")).toString(), QStringLiteral("The feed cannot be found."));

        QVERIFY(m_fixture.save());
        // Taken before the removal, because the positions shift: "Bern" moves from index 1 to
        // index 0 once the item above it has gone. The unknown identifier in the same list must
        // not fail the request.
        const QString kept = feed->items().at(1)->identifier();
        QCOMPARE(handle(QStringLiteral("RemoveItems"),
                        {{QStringLiteral("items"),
                          QVariantList{object(feed->items().first()->identifier()), object(QStringLiteral("gone"))}}})
                     .code(),
                 NVLIntentResponse::Success);
        QCOMPARE(feed->items().size(), 1);
        QCOMPARE(feed->items().first()->identifier(), kept);
        QVERIFY(m_fixture.save());
    }

    void publishAndReload()
    {
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Reloaded"), {QStringLiteral("kept")});
        // The link and the descriptions are there to make the feed valid. An invalid feed would be
        // an earlier reason to refuse, and the check for PublishingNotSetUp below would not be
        // reached.
        feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/")));
        feed->channel()->setDescriptionText(QStringLiteral("A feed that validates."));
        feed->items().first()->setDescriptionText(QStringLiteral("Kept."));
        QVERIFY(m_fixture.save());
        feed->validate();
        QVERIFY2(feed->isValid(), qPrintable(QVariant(feed->errors()).toString()));
        // Validation stores its errors on the feed, and that must not count as an edit of the
        // library.
        QVERIFY(m_fixture.unchanged());
        const QVariantMap inFeed{{QStringLiteral("feed"), object(feed->identifier())}};
        // A missing feed is answered with FailedToValidate, unlike in SetPropertiesOnItem, which
        // has a separate code for a target it cannot find.
        QCOMPARE(
            handle(QStringLiteral("PublishFeed"), {{QStringLiteral("feed"), object(QStringLiteral("gone"))}}).code(),
            NVLPublishFeedIntentResponse::FailedToValidate);
        QCOMPARE(handle(QStringLiteral("PublishFeed"), inFeed).code(),
                 NVLPublishFeedIntentResponse::PublishingNotSetUp);
        // The feed's server file name is derived and stored on its first read.
        QVERIFY(m_fixture.save());

        // The request names neither a file nor does the feed have an address to load from, so
        // there is nothing to reload and the feed must stay as it is.
        QCOMPARE(handle(QStringLiteral("ReloadFeed"), inFeed).code(), NVLReloadFeedIntentResponse::NoSourceURL);
        QVERIFY(m_fixture.unchanged());
        // The file itself is readable, so the parameter is accepted and the refusal comes from its
        // content. The caller gets a reason in reloadError, and the feed keeps its item.
        QVariantMap notAFeed = inFeed;
        notAFeed.insert(QStringLiteral("file"), writeFile(QStringLiteral("note.txt"), "just text"));
        const NVLIntentResponse refused = handle(QStringLiteral("ReloadFeed"), notAFeed);
        QCOMPARE(refused.code(), NVLReloadFeedIntentResponse::CannotReload);
        QVERIFY(!refused.value(QStringLiteral("reloadError")).toString().isEmpty());
        QVERIFY(m_fixture.unchanged());
        // A file given with the request stands in for the source address the feed lacks, so the
        // same feed that was refused above now reloads.
        QVariantMap fromFile = inFeed;
        fromFile.insert(QStringLiteral("file"), QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"));
        QCOMPARE(handle(QStringLiteral("ReloadFeed"), fromFile).code(), NVLIntentResponse::Success);
        // The feed began with the single item "kept", so more than one means that items from the
        // file have arrived.
        QVERIFY(feed->items().size() > 1);
        QVERIFY(m_fixture.save());
    }

    void scriptPropertiesAndTheirRefusals()
    {
        NVLFeed* plain = m_fixture.addFeed(QStringLiteral("Script plain"), {QStringLiteral("p")});
        NVLFeed* cast = m_fixture.addFeed(QStringLiteral("Script cast"), {QStringLiteral("c")}, nullptr, true, true);
        NVLFeedItem* item = cast->items().first();
        NVLFeedItem* plainItem = plain->items().first();
        using ScriptingModel::setValue;
        using ScriptingModel::value;
        // Zero is the lowest duration accepted. The next line goes below it with -5 and must be
        // refused with an error in the script exception domain.
        QVERIFY(setValue(item, QStringLiteral("scriptPodcastDuration"), qint64(0)));
        const nvl::Result<void> negative = setValue(item, QStringLiteral("scriptPodcastDuration"), qint64(-5));
        QCOMPARE(negative.error().domain(), ScriptingModel::ScriptExceptionName);
        QCOMPARE(negative.error().localizedDescription(),
                 QStringLiteral("Duration must be greater than or equal to zero."));
        // The episode type is matched with its case: "Full" is refused although "full" is among
        // the values the message lists.
        const nvl::Result<void> type =
            setValue(item, QStringLiteral("scriptPodcastEpisodeType"), QStringLiteral("Full"));
        QCOMPARE(type.error().localizedDescription(),
                 QStringLiteral("Episode incorrect. Value values: full, trailer, bonus"));
        // The flag belongs to a pending upload, and this item has none, so even setting it to
        // false is an error.
        const nvl::Result<void> noUpload = setValue(item, QStringLiteral("scriptUploadEnclosureFileNextTime"), false);
        QCOMPARE(noUpload.error().localizedDescription(), QStringLiteral("No enclosure upload."));
        // An unknown installation type is taken without an error and stored as empty, whereas an
        // unknown episode type above is refused.
        QVERIFY(setValue(item, QStringLiteral("scriptSparkleInstallationType"), QStringLiteral("dmg")));
        QCOMPARE(item->sparkleAttributes()->installationType(), QString());
        // Writing the versions marks the item as an informational update even when the text is
        // empty, which leaves mode 1.
        QVERIFY(setValue(item, QStringLiteral("scriptSparkleInformationUpdateVersions"), QString()));
        QCOMPARE(item->sparkleAttributes()->informationalUpdate(), 1);
        QVERIFY(setValue(plainItem, QStringLiteral("scriptLink"), QStringLiteral("https://example.com/x")));
        // An empty text clears the link and is not refused as an invalid address.
        QVERIFY(setValue(plainItem, QStringLiteral("scriptLink"), QString()));
        QVERIFY(plainItem->link().isEmpty());
        // Wrong types and unknown or read-only names.
        QCOMPARE(setValue(item, QStringLiteral("scriptPodcastSeason"), QStringLiteral("3")).error().domain(),
                 ScriptingModel::InvalidArgumentsDomain);
        QCOMPARE(setValue(item, QStringLiteral("cloudRecordData"), QByteArray()).error().domain(),
                 ScriptingModel::InvalidArgumentsDomain);
        // A property that exists for scripts but cannot be written has an error domain of its own,
        // while a name that is not known is reported like a value of the wrong type.
        QCOMPARE(setValue(item, QStringLiteral("identifier"), QStringLiteral("x")).error().domain(),
                 QStringLiteral("PropertyReadOnly"));
        // Podcast values of a feed without the extension read empty.
        QCOMPARE(value(plainItem, QStringLiteral("scriptPodcastAuthor"))->toString(), QString());

        // The pattern "*" fits every name, yet the root folder must not be among the results.
        // Scripts reach it only by its identifier, as the next check does.
        QVERIFY(!ScriptingModel::foldersWithName(QStringLiteral("*"), m_fixture.context()).contains(m_fixture.root()));
        QCOMPARE(ScriptingModel::folderWithUniqueIdentifier(QStringLiteral("RootFolder"), m_fixture.context()),
                 m_fixture.root());
        // Matches "Script plain" and "Script cast" despite the capitals, and the count of 2 relies
        // on no other slot naming a feed that way.
        QVERIFY(ScriptingModel::feedsWithName(QStringLiteral("SCRIPT*"), m_fixture.context()).size() == 2);
        QVERIFY(m_fixture.save());
    }

    // The scripted searches and look-ups reach SQL with every term, pattern and identifier bound:
    // the statements the store runs meanwhile hold none of them (nor their folded forms), and the
    // name and title look-ups compare the folded search columns.
    void searchesReachSqlOnlyAsBoundValues()
    {
        // The words in these names occur in no other slot, so finding them in a statement below
        // can only mean that a search term was written into the SQL.
        NVLFolder* folder = m_fixture.addFolder(QStringLiteral("Tracé Genève folder"));
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Tracé Genève feed"),
                                          {QStringLiteral("Tracé Genève item"), QStringLiteral("Other")}, folder);
        QVERIFY(m_fixture.save());
        // The trace callback takes this lock for each statement it records, so the store may
        // report from a thread other than the one running the test.
        QMutex mutex;
        QStringList statements;
        const std::shared_ptr<nvl::PersistentStore> store = m_fixture.context()->persistentStore();
        store->setStatementTraceForTesting([&](const QString& sql) {
            QMutexLocker locker(&mutex);
            statements.append(sql);
        });
        // Holds a quote that would end an SQL literal, a second statement, a comment marker, both
        // LIKE wildcards and a backslash. Treated as a plain value it matches no name and no
        // identifier.
        const QString hostile = QStringLiteral("qx7'); DROP TABLE FolderItem; --%_\\");
        // Folding applies to both sides: "TRACE" lacks the accent, "genève" keeps it, and both
        // must meet the stored "Tracé Genève folder". In the next pattern each ? stands for one
        // letter of "feed".
        QCOMPARE(ScriptingModel::foldersWithName(QStringLiteral("TRACE genève*"), m_fixture.context()),
                 QList<NVLLibraryObject*>{folder});
        QCOMPARE(ScriptingModel::feedsWithName(QStringLiteral("trace GENEVE f??d"), m_fixture.context()),
                 QList<NVLLibraryObject*>{feed});
        QCOMPARE(ScriptingModel::itemsWithName(QStringLiteral("*geneve item"), m_fixture.context()),
                 QList<NVLLibraryObject*>{feed->items().first()});
        QCOMPARE(handle(QStringLiteral("FindItems"), {{QStringLiteral("feed"), object(feed->identifier())},
                                                      {QStringLiteral("title"), QStringLiteral("TRACÉ GENEVE")}})
                     .value(QStringLiteral("items"))
                     .value<QList<QVariantMap>>()
                     .size(),
                 1);
        QCOMPARE(handle(QStringLiteral("FindFeeds"), {{QStringLiteral("name"), QStringLiteral("trace geneve feed")}})
                     .value(QStringLiteral("feeds"))
                     .value<QList<QVariantMap>>()
                     .size(),
                 1);
        QVERIFY(ScriptingModel::foldersWithName(hostile, m_fixture.context()).isEmpty());
        QVERIFY(ScriptingModel::itemsWithName(hostile, m_fixture.context()).isEmpty());
        QVERIFY(!ScriptingModel::feedWithUniqueIdentifier(hostile, m_fixture.context()));
        QVERIFY(!ScriptingModel::itemWithUniqueIdentifier(hostile, m_fixture.context()));
        QVERIFY(!ScriptingModel::folderWithUniqueIdentifier(hostile, m_fixture.context()));
        // This look-up succeeds, so the item's identifier, which is among the terms checked below,
        // has really been searched for while the trace was on.
        QVERIFY(ScriptingModel::itemWithUniqueIdentifier(feed->items().first()->identifier(), m_fixture.context()));
        // The callback holds references to locals of this slot, so it must be removed before they
        // go out of scope. The list is read without the lock from here on.
        store->setStatementTraceForTesting({});

        // With no statements recorded the loops below would have nothing to examine and would pass
        // without proving a thing.
        QVERIFY(!statements.isEmpty());
        const QStringList terms{
            QStringLiteral("trace g"),          QStringLiteral("tracé"), QStringLiteral("geneve"),
            QStringLiteral("genève"),           QStringLiteral("qx7"),   QStringLiteral("drop table"),
            feed->items().first()->identifier()};
        for (const QString& sql : std::as_const(statements)) {
            for (const QString& term : terms) {
                // Compared without regard to case, so "drop table" also catches the capitals of
                // the hostile pattern and "tracé" those of "TRACÉ".
                QVERIFY2(!sql.contains(term, Qt::CaseInsensitive), qPrintable(sql));
            }
        }
        const auto anyStatement = [&](const QString& text) {
            return std::any_of(statements.cbegin(), statements.cend(),
                               [&](const QString& sql) { return sql.contains(text); });
        };
        // The question mark is the placeholder of the bound pattern. ESCAPE is needed because %
        // and _ in a user's pattern have to be matched literally, while LIKE would take them as
        // wildcards.
        QVERIFY(anyStatement(QStringLiteral("\"Z_FOLD_name\" LIKE ? ESCAPE")));
        QVERIFY(anyStatement(QStringLiteral("\"Z_FOLD_title\" LIKE ? ESCAPE")));
        QVERIFY(!anyStatement(QStringLiteral("nvl_compare")));
    }

    // Only * and ? are wildcards, the pattern has to cover the whole text, and case and accents
    // are ignored. Characters that are special to SQL or to regular expressions come in pairs of
    // rows: one where the character meets itself and one where it must not match something else.
    void wildcardPatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<bool>("matches");
        QTest::newRow("star") << "Zürich Daily"
                              << "zurich*" << true;
        QTest::newRow("question") << "Bern"
                                  << "b?rn" << true;
        // There is no leading star, so the pattern must match from the first character on;
        // "zurich" in the middle of the text is not enough.
        QTest::newRow("anchored") << "Old Zürich"
                                  << "zurich*" << false;
        QTest::newRow("percent is literal") << "100% Zürich"
                                            << "100%*" << true;
        // The sign has to be present: read as an SQL wildcard, % would also match the nothing
        // between "100" and the space.
        QTest::newRow("percent not a wildcard") << "100 Zürich"
                                                << "100%*" << false;
        QTest::newRow("underscore is literal") << "a_b"
                                               << "a_b" << true;
        QTest::newRow("underscore not a wildcard") << "axb"
                                                   << "a_b" << false;
        // Both strings are the three characters a, backslash, b. The backslash stands for itself
        // and does not escape the letter after it.
        QTest::newRow("backslash") << "a\\b"
                                   << "a\\b" << true;
        QTest::newRow("quotes") << "it's \"x\""
                                << "it's*" << true;
        QTest::newRow("regex characters") << "a.b"
                                          << "a.b" << true;
        QTest::newRow("regex not applied") << "axb"
                                           << "a.b" << false;
    }

    void wildcardPatterns()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(bool, matches);
        QCOMPARE(ScriptingModel::matchesWildcardPattern(text, pattern), matches);
    }

    void commandsAndTheirErrors()
    {
        NVLFolder* outer = m_fixture.addFolder(QStringLiteral("Outer"));
        NVLFolder* inner = m_fixture.addFolder(QStringLiteral("Inner"), outer);
        NVLFeed* feed = m_fixture.addFeed(QStringLiteral("Commands"), {QStringLiteral("item")});
        QVERIFY(m_fixture.save());
        const AutomationEnvironment environment = m_fixture.environment();
        // Joins code and message so that one comparison covers both. It reads error() without
        // asking, so it must be given a failed result only.
        auto failure = [](const auto& result) {
            return std::pair(result.error().code(), result.error().localizedDescription());
        };
        using ScriptingCommands::move;
        // Inner lies in Outer, so this move would cut both off from the root in a loop. Moving a
        // folder into itself is the smallest such loop and gets the same code.
        QCOMPARE(failure(move(environment, outer, inner)),
                 std::pair(-100, QStringLiteral("Cannot move a folder into a folder that it contains.")));
        QCOMPARE(failure(move(environment, outer, outer)).first, -100);
        QCOMPARE(failure(move(environment, feed, feed)), std::pair(-2, QStringLiteral("Destination is not a folder.")));
        // Items stay in their feed: the destination is a proper folder here, so the refusal is due
        // to the kind of object being moved.
        QCOMPARE(failure(move(environment, feed->items().first(), outer)),
                 std::pair(-100, QStringLiteral("Cannot move a NVLFeedItem")));
        QCOMPARE(failure(ScriptingCommands::deleteObject(environment, outer)),
                 std::pair(-100, QStringLiteral("Cannot delete a NVLFolder")));
        QCOMPARE(failure(ScriptingCommands::save(feed, QString())),
                 std::pair(-1, QStringLiteral("No file specified.")));
        QCOMPARE(
            failure(ScriptingCommands::reload(environment, feed, writeFile(QStringLiteral("r.txt"), "no feed"))).first,
            -1);
        // The feed and both folders were saved before the first command, so this one check covers
        // each refusal above, the failed reload included.
        QVERIFY(m_fixture.unchanged());
        QCOMPARE(*move(environment, feed, inner), static_cast<NVLLibraryObject*>(feed));
        QCOMPARE(feed->parentFolder(), inner);
        // Repeating the move with the feed already in that folder counts as a success and again
        // answers with the feed.
        QCOMPARE(*move(environment, feed, inner), static_cast<NVLLibraryObject*>(feed));

        // Runs one make command and waits for its result. The command is a local that lives until
        // the wait is over, so a result delivered later still has its command.
        auto make = [&](NVLLibraryObject* location, const QVariantMap& properties) {
            NVLCreateCommand command(environment);
            std::optional<nvl::Result<NVLFeedItem*>> made;
            command.perform(QStringLiteral("feed item"), location, properties,
                            [&](const auto& result) { made = result; });
            if (!QTest::qWaitFor([&] { return made.has_value(); }, 10000)) {
                qFatal("make never answered");
            }
            return *made;
        };
        const qsizetype before = feed->items().size();
        QCOMPARE(failure(make(feed, {{QStringLiteral("title"), QString()}})),
                 std::pair(-1, QStringLiteral("No title specified.")));
        QCOMPARE(failure(make(nullptr, {{QStringLiteral("title"), QStringLiteral("t")}})),
                 std::pair(-1, QStringLiteral("No feed specified.")));
        // The property name is misspelt by one letter. The title is valid, so the count below
        // shows whether an item was made before the names were checked.
        QCOMPARE(make(feed, {{QStringLiteral("title"), QStringLiteral("t")},
                             {QStringLiteral("scriptPodcastEpisod"), qint64(1)}})
                     .error()
                     .domain(),
                 ScriptingModel::InvalidArgumentsDomain);
        // Set on an existing item, the identifier is reported as PropertyReadOnly; within a make
        // command it counts as an invalid argument.
        QCOMPARE(make(feed, {{QStringLiteral("title"), QStringLiteral("t")},
                             {QStringLiteral("identifier"), QStringLiteral("x")}})
                     .error()
                     .domain(),
                 ScriptingModel::InvalidArgumentsDomain);
        // Covers the four refused commands at once: a missing title, a missing feed and the two
        // bad properties must each leave the feed without a new item.
        QCOMPARE(feed->items().size(), before);
        const nvl::Result<NVLFeedItem*> made =
            make(feed, {{QStringLiteral("title"), QStringLiteral("made")},
                        {QStringLiteral("scriptLink"), QStringLiteral("https://example.com/m")}});
        QVERIFY(made);
        // The new item is on top and published, the same outcome as with AddNewItemToFeed, and
        // properties are given under their script names.
        QCOMPARE(feed->items().first(), *made);
        QCOMPARE((*made)->link(), QUrl(QStringLiteral("https://example.com/m")));
        QVERIFY(!(*made)->isDraft());

        // Saving answers with the path it was given, so a script can go on with that file.
        const QString saved = m_files.filePath(QStringLiteral("saved.xml"));
        QCOMPARE(*ScriptingCommands::save(feed, saved), saved);
        QVERIFY(QFile::exists(saved));
        // An item can be deleted where the folder above could not, and the command answers with an
        // object path, not with the object.
        QCOMPARE(*ScriptingCommands::deleteObject(environment, *made), ScriptingModel::objectPath(*made));
        QVERIFY(m_fixture.save());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the moc output
// has to be included here, after the definition it needs.
QTEST_MAIN(AutomationTest)
#include "tst_automation.moc"
