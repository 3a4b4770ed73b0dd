/*
 * Keeps the state of a share form and delivers it. The setters store a value and emit its signal,
 * and those that matter for sending recompute m_canSave; the feed list and the cloud switch come
 * from one property list that is cached after the first good read. send writes an import file,
 * then either finishes or passes the same dictionary to a queued cloud save. That save ends in
 * cloudSaveAnswered, called by the posted answer or by the timer, whichever comes first;
 * m_cloudSaveNumber and m_savingToCloud make the later one do nothing.
 */
#include "sharlet/NVLShareViewController.h"

#include "interchange/ExchangeFolder.h"
#include "interchange/ImportFile.h"
#include "interchange/ImportRecord.h"
#include "interchange/LibraryInfo.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>

#include <algorithm>

Q_LOGGING_CATEGORY(sharletLog, "nivolo.sharlet")

using namespace nvl;
namespace ImportFile = nvl::interchange::ImportFile;
namespace LibraryInfo = nvl::interchange::LibraryInfo;

namespace {

const QString CloudClientID = QStringLiteral("Sharlet");

// Tests the stored type itself, because QVariant::toString would also turn a number into text.
bool isString(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QString>();
}

// Returns a function and not a database, so the account settings are read when the save runs, on
// the queue, and a failure there becomes the error of that save.
NVLShareViewController::DatabaseOpener accountOpener()
{
    return []() -> Result<std::unique_ptr<cloud::CloudDatabase>> {
        auto settings = cloud::CloudAccount::settings();
        if (!settings) {
            return Unexpected(settings.error());
        }
        return cloud::CloudAccount::openPrivateDatabase(*settings, CloudClientID);
    };
}

} // namespace

NVLShareViewController::NVLShareViewController(Configuration configuration, QObject* parent)
    : QObject(parent), m_configuration(std::move(configuration)), m_feedModel(this)
{
    Q_ASSERT(m_configuration.defaults);
    if (m_configuration.exchangeFolder.isEmpty()) {
        m_configuration.exchangeFolder = interchange::ExchangeFolder::path();
    }
    if (!m_configuration.openPrivateDatabase) {
        m_configuration.openPrivateDatabase = accountOpener();
    }
    // Puts the placeholder row in at once, so that row 0, where m_selectedFeedRow starts, exists
    // before the library information is read.
    m_feedModel.setFeeds({});
}

NVLShareViewController::~NVLShareViewController()
{
    // A save that never answered is left to the end of the process rather than waited for.
    if (m_abandonedCloudSave) {
        (void)m_cloudQueue.release();
    }
}

// ---- the form

void NVLShareViewController::setItemTitle(const QString& title)
{
    if (title == m_itemTitle) {
        return;
    }
    // The value is stored before the signal goes out, so a slot that calls the getter sees the new
    // title.
    m_itemTitle = title;
    Q_EMIT itemTitleChanged();
    updateCanSave();
}

void NVLShareViewController::setItemLink(const QUrl& link)
{
    // Both link setters go through ShareInput::acceptedLink, and the comparison below uses its
    // result. Text that leads to the same accepted link therefore emits nothing.
    const QUrl accepted = link.isEmpty() ? QUrl() : ShareInput::acceptedLink(link.toString(QUrl::FullyEncoded));
    if (accepted == m_itemLink) {
        return;
    }
    m_itemLink = accepted;
    Q_EMIT itemLinkChanged();
    updateCanSave();
}

QString NVLShareViewController::itemLinkString() const
{
    return m_itemLink.isValid() ? m_itemLink.toString(QUrl::FullyEncoded) : QString();
}

void NVLShareViewController::setItemLinkString(const QString& text)
{
    setItemLink(text.isEmpty() ? QUrl() : ShareInput::acceptedLink(text));
}

void NVLShareViewController::setItemDescription(const QString& description)
{
    if (description == m_itemDescription) {
        return;
    }
    m_itemDescription = description;
    Q_EMIT itemDescriptionChanged();
}

void NVLShareViewController::setSelectedFeedIdentifier(const QString& identifier)
{
    if (identifier.isEmpty()) {
        m_configuration.defaults->remove(LastUsedFeedIdentifierKey);
    } else {
        m_configuration.defaults->setValue(LastUsedFeedIdentifierKey, identifier);
    }
    m_configuration.defaults->synchronize();
    // The comparison comes after the write, so picking the feed that is already selected still
    // stores it in the settings; just the signal and the save check are left out.
    if (identifier == m_selectedFeedIdentifier) {
        return;
    }
    m_selectedFeedIdentifier = identifier;
    Q_EMIT selectedFeedIdentifierChanged();
    updateCanSave();
}

bool NVLShareViewController::canSave() const
{
    return m_canSave;
}

void NVLShareViewController::updateCanSave()
{
    // A feed is required, plus a title or a valid link. A feed with the title "News" and no link
    // can be sent; a feed with nothing but a description cannot, which is why setItemDescription
    // does not call this method.
    const bool canSave = !m_selectedFeedIdentifier.isEmpty() && (!m_itemTitle.isEmpty() || m_itemLink.isValid());
    if (canSave != m_canSave) {
        m_canSave = canSave;
        Q_EMIT canSaveChanged();
    }
}

// ---- the library information

QString NVLShareViewController::libraryInfoPath() const
{
    return m_configuration.exchangeFolder + u'/' + LibraryInfo::FolderName + u'/' + LibraryInfo::FileName;
}

QString NVLShareViewController::importFolder() const
{
    return m_configuration.exchangeFolder + u'/' + ImportFile::FolderName;
}

std::optional<QVariantMap> NVLShareViewController::infoDictionary()
{
    if (m_infoDictionary) {
        return m_infoDictionary;
    }
    auto data = FileUtilities::readFile(libraryInfoPath(), MaximumInfoFileSize);
    // A file that cannot be read gives nothing without a log line, unlike one that is read but
    // does not parse or holds something else than a dictionary.
    if (!data) {
        return std::nullopt;
    }
    auto parsed = PropertyListSerialization::propertyListWithData(*data, nullptr, MaximumInfoFileSize);
    if (!parsed) {
        qCWarning(sharletLog, "Couldn't load info dict: %s", qUtf8Printable(parsed.error().debugDescription()));
        return std::nullopt;
    }
    if (parsed->metaType() != QMetaType::fromType<QVariantMap>()) {
        qCWarning(sharletLog, "Couldn't load info dict: %s holds no dictionary", qUtf8Printable(libraryInfoPath()));
        return std::nullopt;
    }
    // Cached before the signal, so a slot that calls back into this method gets the stored copy
    // instead of reading the file again. The signal can thus come out of feeds or
    // shouldSaveToCloud, on their first successful read.
    m_infoDictionary = parsed->toMap();
    Q_EMIT infoDictionaryChanged();
    return m_infoDictionary;
}

QList<NVLShareFeedListModel::Feed> NVLShareViewController::feeds()
{
    QList<NVLShareFeedListModel::Feed> feeds;
    const std::optional<QVariantMap> info = infoDictionary();
    if (!info) {
        return feeds;
    }
    const QVariant listed = info->value(LibraryInfo::FeedsKey);
    if (listed.metaType() != QMetaType::fromType<QVariantList>()) {
        return feeds;
    }
    for (const QVariant& entry : listed.toList()) {
        if (entry.metaType() != QMetaType::fromType<QVariantMap>()) {
            continue;
        }
        const QVariantMap feed = entry.toMap();
        const QVariant name = feed.value(LibraryInfo::FeedNameKey);
        const QVariant identifier = feed.value(LibraryInfo::FeedIdentifierKey);
        // An empty name passes, but an empty identifier does not: throughout this class it means
        // that no feed is selected.
        if (!isString(name) || !isString(identifier) || identifier.toString().isEmpty()) {
            continue;
        }
        feeds.append({name.toString(), identifier.toString()});
    }
    return feeds;
}

bool NVLShareViewController::shouldSaveToCloud()
{
    const std::optional<QVariantMap> info = infoDictionary();
    if (!info) {
        return false;
    }
    const QVariant libraryWide = info->value(LibraryInfo::InfoKey);
    if (libraryWide.metaType() != QMetaType::fromType<QVariantMap>()) {
        return false;
    }
    const QVariant useCloud = libraryWide.toMap().value(LibraryInfo::UseCloudKey);
    // The value must be a real boolean. A number 1 or the text "true" counts as no, as does a
    // missing key or dictionary on the way here.
    return useCloud.metaType() == QMetaType::fromType<bool>() && useCloud.toBool();
}

// ---- the pop-up

void NVLShareViewController::updateFeedPopUp()
{
    // Settles the selection in order: the remembered feed if it is still listed, else the one
    // already selected, else the first listed. With A and B listed, a remembered B gives row 1; a
    // remembered C with nothing selected gives A in row 0, and A replaces C in the settings.
    const QList<NVLShareFeedListModel::Feed> listed = feeds();
    const QString remembered = m_configuration.defaults->stringForKey(LastUsedFeedIdentifierKey);
    const auto lists = [&](const QString& identifier) {
        return std::any_of(listed.begin(), listed.end(),
                           [&](const NVLShareFeedListModel::Feed& feed) { return feed.identifier == identifier; });
    };
    if (!remembered.isEmpty() && lists(remembered)) {
        setSelectedFeedIdentifier(remembered);
    }
    // With no feeds listed and none selected nothing is stored, so the remembered feed survives a
    // time when the library information cannot be read.
    if (m_selectedFeedIdentifier.isEmpty() && !listed.isEmpty()) {
        setSelectedFeedIdentifier(listed.constFirst().identifier);
    }
    // The model must have its new rows before rowOfIdentifier searches them.
    m_feedModel.setFeeds(listed);
    int row = 0;
    if (!m_selectedFeedIdentifier.isEmpty()) {
        row = m_feedModel.rowOfIdentifier(m_selectedFeedIdentifier);
        if (row < 0) {
            setSelectedFeedIdentifier(QString());
            row = 0;
        }
    }
    m_selectedFeedRow = row;
    // Emitted even when the number is the same, because the model reset above may have made the
    // view lose its current index.
    Q_EMIT selectedFeedRowChanged();
}

void NVLShareViewController::chooseFeedAtRow(int row)
{
    if (row < 0 || row >= m_feedModel.rowCount()) {
        return;
    }
    // Picking the placeholder row passes an empty identifier, which clears the selection and the
    // setting.
    setSelectedFeedIdentifier(m_feedModel.rows().at(row).identifier);
    if (row != m_selectedFeedRow) {
        m_selectedFeedRow = row;
        Q_EMIT selectedFeedRowChanged();
    }
}

void NVLShareViewController::getTitleAndURL(const ShareInput& input)
{
    if (!input.title.isEmpty()) {
        setItemTitle(input.title);
    }
    setItemLink(input.hasLink ? input.link : QUrl());
}

// ---- sending

QVariantMap NVLShareViewController::importDictionary(const QString& itemIdentifier, const QString& title,
                                                     const QString& link, const QString& descriptionText,
                                                     const QString& feedIdentifier)
{
    // This one map feeds both the file and the record. A share with a title but neither link nor
    // description has three keys: the item identifier, the title and the feed identifier.
    QVariantMap import;
    const auto put = [&](const QString& key, const QString& value) {
        if (!value.isEmpty()) {
            import.insert(key, value);
        }
    };
    put(ImportFile::ItemIdentifierKey, itemIdentifier);
    put(ImportFile::TitleKey, title);
    put(ImportFile::LinkKey, link);
    put(ImportFile::DescriptionTextKey, descriptionText);
    put(ImportFile::FeedIdentifierKey, feedIdentifier);
    return import;
}

QString NVLShareViewController::newUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Result<QString> NVLShareViewController::writeImportFile(const QVariantMap& import)
{
    auto data = PropertyListSerialization::dataWithPropertyList(import, PropertyListFormat::Binary);
    if (!data) {
        return Unexpected(data.error());
    }
    const QString folder = importFolder();
    // The application makes the inbox; without it nobody would take the file.
    if (!QFileInfo(folder).isDir()) {
        return Unexpected(Error(QStringLiteral("NVLShareErrorDomain"), 1,
                                tr("The import folder %1 does not exist.").arg(QDir::toNativeSeparators(folder))));
    }
    // The file gets an identifier of its own, different from the item's, so two sends do not meet
    // under one name.
    const QString path = folder + u'/' + newUUIDString() + u'.' + ImportFile::Extension;
    // Written under a temporary name and renamed, so the inbox, which watches the folder, never
    // reads half a file.
    QSaveFile file(path);
    // Built when called, so errorString describes the step that has just failed.
    const auto failed = [&] {
        return Unexpected(Error(QStringLiteral("NVLShareErrorDomain"), 2,
                                tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString())));
    };
    // The order matters: the permissions are narrowed to the owner before the first byte is
    // written, and the size comparison catches a short write. Unless commit is reached and
    // succeeds, QSaveFile discards the temporary file and nothing appears under the final name.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(*data) != data->size() || !file.commit()) {
        return failed();
    }
    return path;
}

void NVLShareViewController::send()
{
    // The button's state alone does not guard this: while a record is being saved, a second call
    // has to be turned away here too.
    if (!m_canSave || m_savingToCloud) {
        return;
    }
    const QString itemIdentifier = newUUIDString();
    const QVariantMap import =
        importDictionary(itemIdentifier, m_itemTitle, itemLinkString(), m_itemDescription, m_selectedFeedIdentifier);
    // A failed write is just noted at this point, since the cloud record may still deliver the
    // share.
    auto written = writeImportFile(import);
    m_importFileWritten = written.has_value();
    m_lastImportFilePath = written.value_or(QString());
    if (!written) {
        qCWarning(sharletLog, "Couldn't save import: %s", qUtf8Printable(written.error().debugDescription()));
    }
    // From here the cloud save decides the outcome, and completion or failure is reported later,
    // from cloudSaveAnswered.
    if (shouldSaveToCloud()) {
        saveImportToCloud(import, itemIdentifier);
        return;
    }
    // m_importFileWritten mirrors written.has_value(), so an error is present whenever this branch
    // reads it.
    if (!m_importFileWritten) {
        Q_EMIT sendFailed(tr("The page could not be handed to Nivolo: %1").arg(written.error().localizedDescription()));
        return;
    }
    completeRequest();
}

void NVLShareViewController::saveImportToCloud(const QVariantMap& import, const QString& itemIdentifier)
{
    using namespace nvl::cloud;
    // Set before any other work, so that send refuses a second share until this one is answered.
    setSavingToCloud(true);
    Record record(interchange::ImportRecord::RecordType,
                  RecordID{interchange::ImportRecord::recordName(itemIdentifier),
                           RecordZoneID{interchange::ImportRecord::ZoneName, CurrentUserDefaultName}});
    for (auto field = import.cbegin(); field != import.cend(); ++field) {
        record.setValue(field.key(), field.value());
    }
    // Made on the first cloud save and kept. With one operation at a time, a retry waits behind an
    // earlier save that is still running.
    if (!m_cloudQueue) {
        m_cloudQueue = std::make_unique<OperationQueue>();
        m_cloudQueue->setName(QStringLiteral("Sharlet cloud save"));
        m_cloudQueue->setMaxConcurrentOperationCount(1);
    }
    // Tells this save's answer from that of an earlier one. Say save 1 times out with no import
    // file written: the form stays open and the user sends again as save 2. When the answer to 1
    // arrives at last, 1 differs from 2 and it is dropped.
    const quint64 number = ++m_cloudSaveNumber;
    m_cloudSaveTimer = new QTimer(this);
    m_cloudSaveTimer->setSingleShot(true);
    connect(m_cloudSaveTimer, &QTimer::timeout, this, [this, number] {
        if (number != m_cloudSaveNumber || !m_savingToCloud) {
            return;
        }
        m_abandonedCloudSave = true;
        cloudSaveAnswered(Error(QStringLiteral("NVLShareErrorDomain"), 3, tr("The cloud did not answer in time.")));
    });
    m_cloudSaveTimer->start(m_configuration.cloudSaveTimeout);
    // The block runs off the main thread and may outlive the controller, so it takes copies of the
    // opener and the record. The guarded pointer is carried along but not looked at until the
    // answer is back on the main thread.
    const DatabaseOpener open = m_configuration.openPrivateDatabase;
    QPointer<NVLShareViewController> self(this);
    m_cloudQueue->addOperationWithBlock([open, record, self, number] {
        std::optional<Error> error;
        auto database = open();
        if (!database) {
            error = database.error();
        } else {
            ModifyRequest request;
            request.recordsToSave = {record};
            auto result = (*database)->modifyRecords(request);
            if (!result) {
                // A request can succeed as a whole and still report a failure for its record, so
                // both places are checked.
                error = result.error();
            } else if (auto partial = result->partialError()) {
                error = partial;
            }
        }
        // Posted to the application object and not to the controller, which may be destroyed by
        // now. The inner function runs on the application's thread, where the controller lives, so
        // it cannot go away between the check of self and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, number, error] {
                if (self && number == self->m_cloudSaveNumber && self->m_savingToCloud) {
                    self->cloudSaveAnswered(error);
                }
            },
            Qt::QueuedConnection);
    });
}

void NVLShareViewController::cloudSaveAnswered(const std::optional<Error>& error)
{
    if (m_cloudSaveTimer) {
        // deleteLater and not delete, because this method may be running inside the timer's own
        // timeout signal.
        m_cloudSaveTimer->deleteLater();
        m_cloudSaveTimer = nullptr;
    }
    if (error) {
        qCWarning(sharletLog, "Couldn't save cloud record: %s", qUtf8Printable(error->debugDescription()));
        // With the import file written, a cloud failure is logged and the share still completes,
        // since the file carries the same dictionary. Without it neither way worked, so the form
        // becomes usable again for another try.
        if (!m_importFileWritten) {
            setSavingToCloud(false);
            Q_EMIT sendFailed(tr("The page could not be handed to Nivolo: %1").arg(error->localizedDescription()));
            return;
        }
    }
    completeRequest();
}

void NVLShareViewController::completeRequest()
{
    // Cleared before the signal, so a receiver of completed already finds savingToCloud false.
    // After a send without the cloud this changes nothing.
    setSavingToCloud(false);
    Q_EMIT completed(SentStatus);
}

void NVLShareViewController::cancel()
{
    // Just reports the status: it does not stop a record save that is under way or remove a file
    // already written.
    Q_EMIT completed(CancelledStatus);
}

void NVLShareViewController::setSavingToCloud(bool saving)
{
    if (saving != m_savingToCloud) {
        m_savingToCloud = saving;
        Q_EMIT savingToCloudChanged();
    }
}
