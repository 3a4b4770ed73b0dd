// The panes' plain value edits, without a display: where a key path leads, one undo step per edit
// named for the person, and no step for a text that is already there.
#include "../model/LibraryTestFixture.h"

#include "feedsettingscore/FeedObjectLists.h"
#include "feedsettingscore/FeedValueEdits.h"
#include "feedsettingscore/ItemsSettingsEdits.h"
#include "feedsettingscore/ServerLoginEdits.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// Calls the panes' edit functions directly on model objects, with no pane or editor in between.
// init() supplies a new feed and an empty undo stack; a typical test then makes one edit, reads
// the model back, compares the step's name, undoes it and reads again. Tests that check steps
// after inserting further objects empty the stack once more, or wrap the insertion in a step of
// its own. The login and key file tests look instead at where secrets and paths end up, using a
// keyring held in memory and a defaults file in a temporary folder.
class TestFeedValueEdits final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;
    // Lives in m_context; init() inserts a new one before each test, and closing the store in
    // cleanup() ends its use.
    NVLFeed* m_feed = nullptr;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init()
    {
        QVERIFY(openStore(m_fixture));
        m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // Settled before the undo manager is attached, so that the feed's own insertion cannot be
        // undone by a test.
        m_context->processPendingChanges();
        m_context->setUndoManager(m_undoManager.get());
        m_undoManager->removeAllActions();
    }
    void cleanup()
    {
        m_context->setUndoManager(nullptr);
        closeStore();
    }

    void valueAtKeyPath_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("channel key") << "channel.title" << QVariant(QStringLiteral("Harbour Talk")) << true;
        // The last key is set on the object that the keys before it lead to: here from the feed to
        // its channel, then to the view settings.
        QTest::newRow("two steps down") << "channel.viewSettings.hideImageWarningForPodcasts" << QVariant(true) << true;
        // A new channel has no image, so the path breaks off before its last key: the edit answers
        // false and leaves no step.
        QTest::newRow("no object there") << "channel.image.title" << QVariant(QStringLiteral("Logo")) << false;
        QTest::newRow("a chosen podcast type")
            << "podcastAttributes.podcastType" << QVariant(QStringLiteral("serial")) << true;
        QTest::newRow("a chosen advisory")
            << "podcastAttributes.advisory" << QVariant(QStringLiteral("explicit")) << true;
    }

    void valueAtKeyPath()
    {
        QFETCH(QString, keyPath);
        QFETCH(QVariant, value);
        QFETCH(bool, written);
        // Makes sure the object on the path exists, or these rows would turn into the "no object
        // there" case. Its insertion is then taken off the stack, so that canUndo() speaks for the
        // edit alone.
        if (keyPath.startsWith(QLatin1String("podcastAttributes.")) && !m_feed->podcastAttributes()) {
            m_feed->setPodcastAttributes(
                m_context->insertNewObject<NVLPodcastChannelAttributes>(NVLPodcastChannelAttributes::entityName()));
            m_context->processPendingChanges();
            m_undoManager->removeAllActions();
        }
        // A null feed is refused. It is tried before the real edit, so in the unwritten row the
        // check of canUndo() covers this call as well.
        QVERIFY(!FeedValueEdits::setValueAtKeyPath(nullptr, keyPath, value, QStringLiteral("Change")));
        QCOMPARE(FeedValueEdits::setValueAtKeyPath(m_feed, keyPath, value, QStringLiteral("Change Title")), written);
        QCOMPARE(m_undoManager->canUndo(), written);
        if (!written) {
            return;
        }
        QCOMPARE(m_feed->value(keyPath), value);
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Title"));
        m_undoManager->undo();
        // Only a difference from the written value is asked for, so a new row must use a value
        // that is not the key's default.
        QVERIFY(m_feed->value(keyPath) != value);
    }

    // A text written once is one step; the same text again is none.
    void textOnlyWhenChanged()
    {
        NVLFeedChannelAttributes* channel = m_feed->channel();
        // The result tells whether anything was written: true here, false for the same text below.
        QVERIFY(FeedValueEdits::setText(channel, QStringLiteral("descriptionText"), QStringLiteral("Tides and boats"),
                                        QStringLiteral("Change Description")));
        QCOMPARE(channel->value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Tides and boats"));
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Description"));
        // Emptied so that canUndo() below answers for the second call alone; the first call's step
        // would hide the difference.
        m_undoManager->removeAllActions();
        QVERIFY(!FeedValueEdits::setText(channel, QStringLiteral("descriptionText"), QStringLiteral("Tides and boats"),
                                         QStringLiteral("Change Description")));
        QVERIFY(!m_undoManager->canUndo());
        QVERIFY(!FeedValueEdits::setText(nullptr, QStringLiteral("descriptionText"), QString(), QString()));
    }

    // A row added through the pane's own setters and removed again: each is one step, and undoing
    // the removal brings the row back into the channel's list.
    void insertAndRemoveAsOneStepEach()
    {
        NVLFeedChannelAttributes* channel = m_feed->channel();
        NVLCategory* category = nullptr;
        // Inserting, naming and adding to the list are three changes to the model, grouped here
        // under one name. The body runs before the call returns, since the list is checked
        // straight afterwards.
        FeedValueEdits::performAsOneStep(m_context.get(), QStringLiteral("Add Category"), [&] {
            category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
            category->setName(QStringLiteral("Boats"));
            channel->addCategoriesObject(category);
        });
        QCOMPARE(channel->categories().size(), 1);
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Add Category"));

        // An empty list and a null context are both refused with false, and the category stays
        // where it is.
        QVERIFY(!FeedValueEdits::removeObjects(m_context.get(), {}, QStringLiteral("Remove Category"), {}));
        QVERIFY(!FeedValueEdits::removeObjects(nullptr, {category}, QStringLiteral("Remove Category"), {}));
        QCOMPARE(channel->categories().size(), 1);

        QList<nvl::ManagedObject*> detached;
        // The callback receives the objects and only takes them out of the list that holds them;
        // removeObjects() does the deleting itself, as isDeleted() shows below.
        QVERIFY(FeedValueEdits::removeObjects(m_context.get(), {category}, QStringLiteral("Remove Category"),
                                              [&](const QList<nvl::ManagedObject*>& objects) {
                                                  detached = objects;
                                                  channel->removeCategoriesObject(category);
                                              }));
        QCOMPARE(detached, QList<nvl::ManagedObject*>{category});
        QVERIFY(channel->categories().isEmpty());
        QVERIFY(category->isDeleted());
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Remove Category"));
        // The stack holds Add under Remove. The first undo brings the category back, the second
        // takes it away again, and then the stack must be empty, which shows that each edit was
        // exactly one step.
        m_undoManager->undo();
        QCOMPARE(channel->categories().size(), 1);
        // Read through the channel's list and not through the old pointer, because it is the
        // list's content that the undo has to restore.
        QCOMPARE(channel->categories().first()->name(), QStringLiteral("Boats"));
        m_undoManager->undo();
        QVERIFY(channel->categories().isEmpty());
        QVERIFY(!m_undoManager->canUndo());
    }

    // Each object table's new row goes at the end of its list and its removal takes it out, one
    // step each, undone as one.
    void objectListsInsertAndDetach_data()
    {
        // The first column picks the pair of functions, the second says where on the feed their
        // list is read. Categories hang on the channel, the other three on the feed itself.
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("keyPath");
        QTest::newRow("categories") << "categories"
                                    << "channel.categories";
        QTest::newRow("stylesheets") << "stylesheets"
                                     << "stylesheets";
        QTest::newRow("funding") << "funding"
                                 << "podcastIndexFunding";
        QTest::newRow("text entries") << "text entries"
                                      << "podcastIndexTextEntries";
    }

    void objectListsInsertAndDetach()
    {
        QFETCH(QString, list);
        QFETCH(QString, keyPath);
        using Insert = nvl::ManagedObject* (*)(NVLFeed*);
        using Detach = void (*)(NVLFeed*, const QList<nvl::ManagedObject*>&);
        // The functions share two signatures, so one test body serves all four lists. A new list
        // needs a row above and an entry here; a row without an entry would get two null pointers
        // from value().
        const QHash<QString, std::pair<Insert, Detach>> lists{
            {QStringLiteral("categories"), {&FeedObjectLists::insertCategory, &FeedObjectLists::detachCategories}},
            {QStringLiteral("stylesheets"), {&FeedObjectLists::insertStylesheet, &FeedObjectLists::detachStylesheets}},
            {QStringLiteral("funding"), {&FeedObjectLists::insertFunding, &FeedObjectLists::detachFunding}},
            {QStringLiteral("text entries"), {&FeedObjectLists::insertTextEntry, &FeedObjectLists::detachTextEntries}},
        };
        const auto [insert, detach] = lists.value(list);
        // Evaluated anew at each call, so it shows the list as it is after the latest edit or
        // undo.
        const auto members = [&] { return m_feed->value(keyPath).value<QList<nvl::ManagedObject*>>(); };
        // Without a feed nothing is made and null comes back.
        QVERIFY(!insert(nullptr));
        nvl::ManagedObject* object = nullptr;
        FeedValueEdits::performAsOneStep(m_context.get(), QStringLiteral("Add"), [&] { object = insert(m_feed); });
        QVERIFY(object);
        // The list of a new feed starts empty, so the inserted object must be its only member.
        QCOMPARE(members(), QList<nvl::ManagedObject*>{object});
        QVERIFY(
            FeedValueEdits::removeObjects(m_context.get(), {object}, QStringLiteral("Remove"),
                                          [&](const QList<nvl::ManagedObject*>& objects) { detach(m_feed, objects); }));
        QVERIFY(members().isEmpty());
        QVERIFY(object->isDeleted());
        // Removal was one step, so a single undo must bring back the membership; a second step
        // would leave the list empty here.
        m_undoManager->undo();
        QCOMPARE(members().size(), 1);
    }

    // The Spotify pane's limit and count follow the model's validation, one step each.
    void spotifyLimitAndCount_data()
    {
        QTest::addColumn<bool>("limit");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("limitAfter");
        QTest::addColumn<qint64>("countAfter");
        // A count of -1 means that no count is typed. Turning the limit on must by itself raise
        // the count to 1, within the same step.
        QTest::newRow("the limit turned on makes a count of one") << true << qint64(-1) << true << qint64(1);
        // The limit goes on and the count becomes 1; then 0 is typed, which turns the limit off
        // again. One undo returns to limit on with a count of 1.
        QTest::newRow("a count of none turns the limit off") << true << qint64(0) << false << qint64(0);
        QTest::newRow("a count kept with the limit") << true << qint64(5) << true << qint64(5);
    }

    void spotifyLimitAndCount()
    {
        QFETCH(bool, limit);
        QFETCH(qint64, count);
        QFETCH(bool, limitAfter);
        QFETCH(qint64, countAfter);
        NVLSpotifyChannelAttributes* spotify = m_feed->spotifyAttributes();
        // The feed may have no such object yet; one made here is settled and cleared from the
        // stack, so the first step seen is the limit's.
        if (!spotify) {
            spotify =
                m_context->insertNewObject<NVLSpotifyChannelAttributes>(NVLSpotifyChannelAttributes::entityName());
            m_feed->setSpotifyAttributes(spotify);
        }
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        FeedValueEdits::setSpotifyEpisodeLimit(spotify, limit, QStringLiteral("Change Episode Limit"));
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Episode Limit"));
        if (count >= 0) {
            FeedValueEdits::setSpotifyEpisodeCount(spotify, count, QStringLiteral("Change Episode Count"));
            QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Episode Count"));
        }
        QCOMPARE(spotify->limitRecentEpisodes(), limitAfter);
        QCOMPARE(spotify->recentCount(), countAfter);
        // Takes back only the latest edit. With a typed count that leads to the state after the
        // limit was turned on, otherwise to the limit being off as before.
        m_undoManager->undo();
        if (count >= 0) {
            QVERIFY(spotify->limitRecentEpisodes());
            QCOMPARE(spotify->recentCount(), qint64(1));
        } else {
            QVERIFY(!spotify->limitRecentEpisodes());
        }
    }

    // What the login prompts and option sheets hand down: the fields in, unchanged ones unwritten,
    // an unticked keyring box before the secret so that nothing is kept.
    void loginFieldsIn_data()
    {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("secret");
        QTest::newRow("a new login") << "harbour"
                                     << "tide-table";
        // The server starts out as "keeper", so this row leaves the name as it is and shows that
        // the new password is still handed on.
        QTest::newRow("the same user, a new password") << "keeper"
                                                       << "lighthouse";
    }

    void loginFieldsIn()
    {
        QFETCH(QString, userName);
        QFETCH(QString, secret);
        auto* server = m_context->insertNewObject<NVLServer>(NVLServer::entityName());
        server->setUserName(QStringLiteral("keeper"));
        // The false is the unticked box for keeping the password. The secret must still be
        // readable from memory, so that the login can be used without being stored.
        ServerLoginEdits::keepLogin(server, userName, false, secret);
        QCOMPARE(server->userName(), userName);
        QVERIFY(!server->savePassword());
        QCOMPARE(server->passwordInMemory(), secret);
        // A null server has to be accepted quietly; getting past this line is the whole check.
        ServerLoginEdits::keepLogin(nullptr, userName, false, secret);

        auto* sftp = m_context->insertNewObject<NVLSFTPServerSettings>(NVLSFTPServerSettings::entityName());
        // The key's passphrase follows the same rule as the password: the box is off and the
        // secret is still there to read.
        ServerLoginEdits::keepKeysPassphrase(sftp, false, secret);
        QVERIFY(!sftp->saveKeysPassphrase());
        QCOMPARE(sftp->keysPassphrase(), secret);
        auto* s3 = m_context->insertNewObject<NVLAmazonS3ServerSettings>(NVLAmazonS3ServerSettings::entityName());
        ServerLoginEdits::setS3Endpoint(s3, QStringLiteral("s3.example.org"), false);
        QCOMPARE(s3->customEndpoint(), QStringLiteral("s3.example.org"));
        QVERIFY(!s3->useHTTPSForEndpoint());
    }

    // A password typed into a sheet's own copy of the feed's server reaches the library's server
    // once the sheet is kept, with the keyring's answer to the sheet's write: the keyring is not
    // written a second time, and a refusal is not lost.
    void heldPasswordsReachTheLibrarysServers_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("writes");
        // The single write is the one made by the sheet; handing the password over afterwards must
        // not add another.
        QTest::newRow("kept in the keyring") << true << false << 1;
        // The refused write is not counted, and 0 also means that handTo() did not try again once
        // the keyring was open.
        QTest::newRow("the keyring locked") << true << true << 0;
        QTest::newRow("not kept") << false << false << 0;
    }

    void heldPasswordsReachTheLibrarysServers()
    {
        QFETCH(bool, kept);
        QFETCH(bool, locked);
        QFETCH(int, writes);
        const auto keychain = std::make_shared<nvl::MemoryKeychainBackend>();
        nvl::Keychain::setCurrentBackend(keychain);
        // The backend is set for the whole process, and a failed QVERIFY returns early, so the
        // guard resets it on each way out.
        const auto restore = qScopeGuard([] { nvl::Keychain::setCurrentBackend(nullptr); });
        NVLServer* server = m_feed->publishingSettings()->server();
        QVERIFY(server);
        server->setProtocol(NVLServer::FTPProtocol);
        server->ftpSettings()->setAddress(QStringLiteral("ftp.tides.example"));
        server->setUserName(QStringLiteral("keeper"));
        server->setSavePassword(kept);
        // The sheet's context looks the feed up by its ID, so the feed and its server are saved
        // first.
        QVERIFY(m_context->save());

        // A child of m_context, as a sheet would have it: edits stay in the child until its save()
        // passes them up to the parent.
        nvl::ManagedObjectContext sheet(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        sheet.setParentContext(m_context.get());
        auto found = sheet.existingObjectWithID(m_feed->objectID());
        QVERIFY(found);
        // This is the sheet's own object for the same feed, not m_feed, so what is set on it does
        // not show on the library's server yet.
        auto* copy = dynamic_cast<NVLFeed*>(*found);
        QVERIFY(copy);
        // The failure is switched on only now, so that it meets the password's write and not the
        // preparation above.
        if (locked) {
            keychain->setFailure(nvl::KeychainError::make(nvl::KeychainError::InteractionNotAllowed,
                                                          QStringLiteral("The keyring is locked.")));
        }
        ServerLoginEdits::setPassword(copy->publishingSettings()->server(), QStringLiteral("high-water"));
        // Taken before the sheet saves and while the keyring is still locked, so it holds both the
        // password and the keyring's answer to that write.
        const auto held = ServerLoginEdits::HeldPasswords::of(copy->publishingSettings());
        // Unlocked by the time the sheet closes: what the sheet was told still stands.
        keychain->setFailure(std::nullopt);
        QVERIFY(sheet.save());
        held.handTo(*m_context);

        QCOMPARE(server->passwordInMemory(), QStringLiteral("high-water"));
        // In the locked row the keyring would accept a write by now. A repeated attempt would
        // therefore show up as 1 instead of 0, and the error would be missing from the library's
        // server.
        QCOMPARE(keychain->writeCount(), writes);
        QCOMPARE(server->keychainError().has_value(), locked);
        if (locked) {
            QCOMPARE(server->keychainError()->code(), nvl::KeychainError::InteractionNotAllowed);
        }
    }

    // The SFTP sheet's key files: a chosen one kept and remembered; switching to SSH keys fills in
    // each missing one from what was chosen last, as long as that file is still there.
    void keyFilesRemembered_data()
    {
        QTest::addColumn<bool>("alreadySet");
        QTest::addColumn<bool>("rememberedExists");
        QTest::addColumn<bool>("filledIn");
        QTest::newRow("missing, remembered") << false << true << true;
        // The defaults still name the files, but these are gone from the disk, so the settings
        // must stay empty rather than point at nothing.
        QTest::newRow("missing, remembered file gone") << false << false << false;
        QTest::newRow("already chosen") << true << true << false;
    }

    void keyFilesRemembered()
    {
        QFETCH(bool, alreadySet);
        QFETCH(bool, rememberedExists);
        QFETCH(bool, filledIn);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // Gives an empty URL when the file cannot be made, which is checked below. The content is
        // a placeholder, as the test is about which file is named, not what it holds.
        const auto keyFile = [&folder](const QString& name) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::WriteOnly) && file.write("key\n") > 0 ? QUrl::fromLocalFile(file.fileName())
                                                                              : QUrl();
        };
        const QUrl publicKey = keyFile(QStringLiteral("id_ed25519.pub"));
        const QUrl privateKey = keyFile(QStringLiteral("id_ed25519"));
        const QUrl otherKey = keyFile(QStringLiteral("id_other"));
        QVERIFY(!publicKey.isEmpty() && !privateKey.isEmpty() && !otherKey.isEmpty());
        // Kept in the temporary folder, so that the paths remembered here stay out of the user's
        // own defaults. The folder is declared first and so outlives them.
        nvl::UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));

        using ServerLoginEdits::KeyFile;
        auto* chosen = m_context->insertNewObject<NVLSFTPServerSettings>(NVLSFTPServerSettings::entityName());
        // Choosing does two things: it sets the file on these settings and remembers it in the
        // defaults, separately for the public and the private key.
        ServerLoginEdits::chooseKeyFile(chosen, KeyFile::Public, publicKey, defaults);
        ServerLoginEdits::chooseKeyFile(chosen, KeyFile::Private, privateKey, defaults);
        QCOMPARE(chosen->publicKeyFileURL(), publicKey);
        QCOMPARE(chosen->privateKeyFileURL(), privateKey);
        // With no settings to change, nothing may be remembered either. If this call did so, the
        // "missing, remembered" row would be given the other key as its public one.
        ServerLoginEdits::chooseKeyFile(nullptr, KeyFile::Public, otherKey, defaults);
        // Deleted only after they were remembered, which leaves the defaults pointing at files
        // that no longer exist.
        if (!rememberedExists) {
            QVERIFY(QFile::remove(publicKey.toLocalFile()));
            QVERIFY(QFile::remove(privateKey.toLocalFile()));
        }

        // New settings share nothing with the first ones but the defaults, so a file found here
        // can only have come from there.
        auto* next = m_context->insertNewObject<NVLSFTPServerSettings>(NVLSFTPServerSettings::entityName());
        if (alreadySet) {
            next->setPublicKeyFile(otherKey);
            next->setPrivateKeyFile(otherKey);
        }
        ServerLoginEdits::fillInRememberedKeyFiles(next, defaults);
        ServerLoginEdits::fillInRememberedKeyFiles(nullptr, defaults);
        // A filled-in file comes first, then the one already set, else none. The three rows thus
        // expect the remembered keys, an empty URL and the other key.
        const QUrl publicAfter = filledIn ? publicKey : alreadySet ? otherKey : QUrl();
        const QUrl privateAfter = filledIn ? privateKey : alreadySet ? otherKey : QUrl();
        QCOMPARE(next->publicKeyFileURL(), publicAfter);
        QCOMPARE(next->privateKeyFileURL(), privateAfter);
    }

    // The Items pane's cloud question: one feed, or every feed with the choice kept for new ones;
    // either way one step that undoes every feed it changed.
    void storeEnclosuresForOneOrAll_data()
    {
        QTest::addColumn<bool>("allFeeds");
        QTest::newRow("this feed") << false;
        QTest::newRow("all feeds") << true;
    }

    void storeEnclosuresForOneOrAll()
    {
        QFETCH(bool, allFeeds);
        // The second feed shows how far the edit reaches: untouched when the question was for one
        // feed, changed when it was for all.
        auto* other = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        m_context->processPendingChanges();
        m_undoManager->removeAllActions();
        QTemporaryDir folder;
        // A new defaults file starts without the key, so a true value read below can only have
        // been written by this edit.
        nvl::UserDefaults defaults(folder.filePath(QStringLiteral("defaults.ini")));
        nvl::feedsettings::storeEnclosuresInCloud(m_feed, true, allFeeds, defaults, QStringLiteral("Store Enclosures"));
        QVERIFY(m_feed->settings()->storeUnpublishedEnclosures());
        QCOMPARE(other->settings()->storeUnpublishedEnclosures(), allFeeds);
        // The choice is kept for new feeds only when it was made for all; an edit of one feed must
        // leave the default off.
        QCOMPARE(defaults.boolForKey(nvl::feedsettings::StoreEnclosuresDefaultKey), allFeeds);
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Store Enclosures"));
        m_undoManager->undo();
        QVERIFY(!m_feed->settings()->storeUnpublishedEnclosures());
        QVERIFY(!other->settings()->storeUnpublishedEnclosures());
        // With both feeds changed, one undo must restore them and leave the stack empty, so their
        // changes cannot have been separate steps.
        QVERIFY(!m_undoManager->canUndo());
    }

    // The item limit asked for turns the limit on; a typed maximum with the limit on keeps it.
    void itemLimitOneStep_data()
    {
        QTest::addColumn<bool>("turnLimitOn");
        QTest::newRow("asked") << true;
        QTest::newRow("typed") << false;
    }

    void itemLimitOneStep()
    {
        QFETCH(bool, turnLimitOn);
        NVLFeedSettings* settings = m_feed->settings();
        // Read rather than assumed, because the "typed" row must leave the limit as it was,
        // whichever way a new feed starts out.
        const bool limitBefore = settings->limitNumberOfItems();
        nvl::feedsettings::applyItemLimit(m_feed, 7, turnLimitOn, QStringLiteral("Change Item Limit"));
        QCOMPARE(settings->maxNumberOfItems(), 7);
        // When asked for, the limit is on whatever it was before; when only a maximum is typed, it
        // keeps its earlier state while the maximum still becomes 7.
        QCOMPARE(settings->limitNumberOfItems(), turnLimitOn || limitBefore);
        QCOMPARE(m_undoManager->undoActionName(), QStringLiteral("Change Item Limit"));
        m_undoManager->undo();
        // Maximum and limit go back together in one undo. The 7 works only as long as it is not
        // the maximum a new feed starts with.
        QVERIFY(settings->maxNumberOfItems() != 7);
        QCOMPARE(settings->limitNumberOfItems(), limitBefore);
        // A null feed is passed over without a result to compare; the call only has to return.
        nvl::feedsettings::applyItemLimit(nullptr, 7, true, QStringLiteral("Change Item Limit"));
    }
};

QTEST_MAIN(TestFeedValueEdits)
#include "tst_feedvalueedits.moc"
