// Enclosure files that travel with the library: sent as assets, kept as copies on the machine
// that receives them, removed there once published.

#include "cloud/UploadFileAssets.h"
#include "model/LibraryLocations.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/generated/NivoloEntityTable.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/UploadCloudCopies.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <unistd.h>

using namespace nvl;
using namespace nvl::cloud;
using namespace nvl::cloud::uploadassets;

namespace {

const QString UploadID = QStringLiteral("2A6C2D4E-9A1B-4C3D-8E7F-1234567890AB");
const QDateTime Recorded = QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0), QTimeZone::utc());

struct Machine {
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<ManagedObjectContext> context;
    NVLFeedSettings* settings = nullptr;
    NVLItemEnclosureUpload* upload = nullptr;
    QString libraryFolder;
};

void writeFile(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // After closing: the last write would stamp its own time.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestUploadFileAssets final : public QObject {
    Q_OBJECT

    Machine machine(bool storeUnpublished)
    {
        Machine m;
        const QString name = QStringLiteral("m%1").arg(++m_count);
        auto store = PersistentStore::open(m_dir.filePath(name + QStringLiteral(".sqlite")), m_model);
        if (!store) {
            qFatal("%s", qPrintable(store.error().debugDescription()));
        }
        m.store = *store;
        m.context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m.context->setPersistentStore(m.store);
        auto* feed = m.context->insertNewObject<NVLFeed>(QStringLiteral("Feed"));
        m.settings = m.context->insertNewObject<NVLFeedSettings>(QStringLiteral("FeedSettings"));
        auto* item = m.context->insertNewObject<NVLFeedItem>(QStringLiteral("FeedItem"));
        auto* enclosure = m.context->insertNewObject<NVLItemEnclosure>(QStringLiteral("ItemEnclosure"));
        m.upload = m.context->insertNewObject<NVLItemEnclosureUpload>(QStringLiteral("ItemEnclosureUpload"));
        feed->setSettings(m.settings);
        m.settings->setStoreUnpublishedEnclosures(storeUnpublished);
        item->setFeed(feed);
        enclosure->setItem(item);
        enclosure->setUpload(m.upload);
        m.upload->setIdentifier(UploadID);
        m.upload->setUploadNextTime(true);
        m.upload->setDateFileModified(Recorded);
        m.libraryFolder = m_dir.filePath(name + QStringLiteral("-library"));
        return m;
    }

    // The sender's record for a file of this content.
    Record sentRecord(const QByteArray& content)
    {
        Machine sender = machine(true);
        const QString file = m_dir.filePath(QStringLiteral("episode-%1.mp3").arg(m_count));
        writeFile(file, content, Recorded);
        sender.upload->setFileURL(QUrl::fromLocalFile(file));
        sender.upload->setLocalFilename(QStringLiteral("episode.mp3"));
        Record record(QStringLiteral("ItemEnclosureUpload"),
                      RecordID{QStringLiteral("ItemEnclosureUpload|") + UploadID, {QStringLiteral("Nivolo")}});
        updateRecordWithCurrentValues(*sender.upload, record);
        // The layer reads the asset when the record is sent; keep a copy past the clean-up.
        const QString kept = m_dir.filePath(QStringLiteral("sent-%1").arg(m_count));
        QFile::copy(QUrl(record.value(EnclosureAssetField).value<Asset>().fileURL).toLocalFile(), kept);
        record.setValue(EnclosureAssetField, QVariant::fromValue(Asset{QUrl::fromLocalFile(kept).toString()}));
        return record;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qputenv("NIVOLO_CONTAINER_DIR", m_dir.filePath(QStringLiteral("container")).toUtf8());
        auto model = NivoloEntityTable::loadModel();
        QVERIFY(model.has_value());
        m_model = *model;
    }

    void sendingAttachesTheFileOnlyWhenAsked()
    {
        Machine m = machine(true);
        const QString file = m_dir.filePath(QStringLiteral("send.mp3"));
        writeFile(file, "audio", Recorded);
        m.upload->setFileURL(QUrl::fromLocalFile(file));
        QVERIFY(m.upload->needsAssetStoredInCloud());
        Record record(QStringLiteral("ItemEnclosureUpload"),
                      RecordID{QStringLiteral("ItemEnclosureUpload|") + UploadID, {QStringLiteral("Nivolo")}});
        updateRecordWithCurrentValues(*m.upload, record);
        const QString copy = QUrl(record.value(EnclosureAssetField).value<Asset>().fileURL).toLocalFile();
        QCOMPARE(readFile(copy), QByteArray("audio"));
        recordSaveCompleted(*m.upload, record);
        QVERIFY(!m.upload->needsAssetStoredInCloud());
        cleanupAssetFiles(*m.upload);
        QVERIFY(!QFile::exists(copy));

        // Not stored in the cloud, or already published: the field is cleared.
        m.settings->setStoreUnpublishedEnclosures(false);
        updateRecordWithCurrentValues(*m.upload, record);
        QVERIFY(!record.contains(EnclosureAssetField));
        m.settings->setStoreUnpublishedEnclosures(true);
        m.upload->setUploadNextTime(false);
        updateRecordWithCurrentValues(*m.upload, record);
        QVERIFY(!record.contains(EnclosureAssetField));
    }

    // The receiving machine: no local file, an older one, the same one, a newer one.
    void receiving_data()
    {
        QTest::addColumn<int>("localFile"); // 0 none, else seconds relative to the recorded date
        QTest::addColumn<bool>("copied");
        QTest::newRow("no local file") << 0 << true;
        QTest::newRow("older local file") << -3600 << true;
        QTest::newRow("same date") << 1 << false;
        QTest::newRow("newer local file") << 3600 << false;
    }

    void receiving()
    {
        QFETCH(int, localFile);
        QFETCH(bool, copied);
        const Record record = sentRecord("cloud audio");
        Machine receiver = machine(true);
        if (localFile != 0) {
            const QString local = m_dir.filePath(QStringLiteral("local-%1.mp3").arg(m_count));
            // Within the second: sub-second differences count as the same date.
            writeFile(local, "local audio", localFile == 1 ? Recorded.addMSecs(400) : Recorded.addSecs(localFile));
            receiver.upload->setFileURL(QUrl::fromLocalFile(local));
        }
        // The record's values as the download applied them.
        receiver.upload->setLocalFilename(QStringLiteral("episode.mp3"));
        receiver.upload->setDateFileModified(Recorded);
        updateFromCloudRecord(*receiver.upload, record, receiver.libraryFolder);
        const QString downloaded = downloadedAssetFilePath(*receiver.upload, receiver.libraryFolder);
        QCOMPARE(downloaded,
                 receiver.libraryFolder + QStringLiteral("/Enclosures/") + UploadID + QStringLiteral("/episode.mp3"));
        QCOMPARE(QFile::exists(downloaded), copied);
        if (copied) {
            QCOMPARE(readFile(downloaded), QByteArray("cloud audio"));
            QCOMPARE(QFileInfo(downloaded).lastModified().toUTC(), Recorded);
            // Received again with nothing changed: the copy stays as it is.
            updateFromCloudRecord(*receiver.upload, record, receiver.libraryFolder);
            QCOMPARE(readFile(downloaded), QByteArray("cloud audio"));
            // Published elsewhere: the next record removes the copy and its folder.
            receiver.upload->setUploadNextTime(false);
            updateFromCloudRecord(*receiver.upload, record, receiver.libraryFolder);
            QVERIFY(!QFileInfo::exists(QFileInfo(downloaded).absolutePath()));
        }
    }

    // The machine that received the file publishes from its copy; the one that chose it, from its
    // own file; without the feed's setting nobody uses a copy.
    void publishingFromTheCopy()
    {
        const Record record = sentRecord("cloud audio");
        Machine receiver = machine(true);
        receiver.upload->setLocalFilename(QStringLiteral("episode.mp3"));
        const QString library = LibraryLocations::libraryFolderURL().toLocalFile();
        QCOMPARE(receiver.upload->fallbackUploadFileURL(), QUrl());
        updateFromCloudRecord(*receiver.upload, record);
        const QString copy = downloadedAssetFilePath(*receiver.upload);
        QVERIFY(copy.startsWith(library + QStringLiteral("/Enclosures/")));
        QCOMPARE(receiver.upload->fallbackUploadFileURL(), QUrl::fromLocalFile(copy));
        receiver.settings->setStoreUnpublishedEnclosures(false);
        QCOMPARE(receiver.upload->fallbackUploadFileURL(), QUrl());
    }

    // Names that arrive from another machine never lead out of the library's folder.
    void unsafeNames_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("filename");
        QTest::newRow("parent folder") << UploadID << QStringLiteral("..");
        QTest::newRow("path") << UploadID << QStringLiteral("../../escape.mp3");
        QTest::newRow("identifier path") << QStringLiteral("../x") << QStringLiteral("episode.mp3");
        QTest::newRow("no name") << UploadID << QString();
    }

    void unsafeNames()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, filename);
        const Record record = sentRecord("cloud audio");
        Machine receiver = machine(true);
        receiver.upload->setIdentifier(identifier);
        receiver.upload->setLocalFilename(filename);
        QVERIFY(downloadedAssetFilePath(*receiver.upload, receiver.libraryFolder).isEmpty());
        updateFromCloudRecord(*receiver.upload, record, receiver.libraryFolder);
        QVERIFY(QDir(receiver.libraryFolder + QStringLiteral("/Enclosures"))
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                    .isEmpty());
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("escape.mp3"))));
    }

    // Read back from the store, an upload waiting for a publish whose file changed on disk since
    // the recorded date is marked to send its copy again; an unchanged file or a feed that keeps
    // no files in the cloud leaves the mark alone.
    void aFileChangedOnDiskIsSentAgain_data()
    {
        QTest::addColumn<bool>("storeUnpublished");
        QTest::addColumn<int>("secondsLater");
        QTest::addColumn<bool>("marked");
        QTest::newRow("changed") << true << 60 << true;
        QTest::newRow("same second") << true << 0 << false;
        QTest::newRow("not kept in the cloud") << false << 60 << false;
    }

    void aFileChangedOnDiskIsSentAgain()
    {
        QFETCH(bool, storeUnpublished);
        QFETCH(int, secondsLater);
        QFETCH(bool, marked);
        Machine m = machine(storeUnpublished);
        const QString file = m_dir.filePath(QStringLiteral("changed-%1.mp3").arg(m_count));
        writeFile(file, "audio", Recorded.addSecs(secondsLater));
        m.upload->setFileURL(QUrl::fromLocalFile(file));
        m.upload->setDateFileModified(Recorded); // as recorded when the file was chosen
        m.upload->setNeedsAssetStoredInCloud(false);
        QVERIFY(m.context->save().has_value());
        const auto uploadID = m.upload->objectID();

        ManagedObjectContext later(ManagedObjectContext::ConcurrencyType::MainQueue);
        later.setPersistentStore(m.store);
        auto fetched = later.existingObjectWithID(uploadID);
        QVERIFY(fetched.has_value());
        auto* upload = dynamic_cast<NVLItemEnclosureUpload*>(*fetched);
        QVERIFY(upload);
        (void)upload->value(QStringLiteral("identifier")); // fires the fault
        QCOMPARE(upload->needsAssetStoredInCloud(), marked);
    }

    // Deleting an upload moves its downloaded copy to the Trash.
    void deletingAnUploadTrashesItsCopy()
    {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("data"))));
        qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        Machine m = machine(true);
        m.upload->setLocalFilename(QStringLiteral("trashed.mp3"));
        const QString copy = UploadCloudCopies::downloadedCopyPath(*m.upload);
        QVERIFY(!copy.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        writeFile(copy, "copy", Recorded);
        QVERIFY(m.context->deleteObject(m.upload).has_value());
        QVERIFY(!QFileInfo::exists(copy));
        // The home trash, or the one at the top of the file system that holds the copy.
        const QString home = m_dir.filePath(QStringLiteral("data/Trash/files/trashed.mp3"));
        const QString top =
            QStringLiteral("%1/.Trash-%2/files/trashed.mp3").arg(QStorageInfo(m_dir.path()).rootPath()).arg(getuid());
        const QString trashed = QFileInfo::exists(home) ? home : top;
        QCOMPARE(readFile(trashed), QByteArray("copy"));
        QFile::remove(trashed);
    }

    // Putting the library into the cloud marks every waiting enclosure file of a feed that keeps
    // them there.
    void theLibraryPreparesItsFeedsForTheCloud()
    {
        Machine m = machine(true);
        auto* library = m.context->insertNewObject<NVLLibrary>(QStringLiteral("Library"));
        m.upload->setNeedsAssetStoredInCloud(false);
        library->setStoreInCloudDatabase(true);
        QVERIFY(m.upload->needsAssetStoredInCloud());
    }

private:
    QTemporaryDir m_dir;
    std::shared_ptr<ManagedObjectModel> m_model;
    int m_count = 0;
};

QTEST_GUILESS_MAIN(TestUploadFileAssets)
#include "tst_uploadfileassets.moc"
