/*
 * Drives one publish as a chain of callbacks instead of a loop. main checks the settings and calls
 * startNextUpload, which opens a connection for the next run of files; the connection's delegate
 * calls then save what went up and start the run after it. When only the feed file is left and
 * items wait for the step, the step runs and the feed file is written anew before it goes up.
 * Success, errors and cancels of a started publish meet in finishAndReportError, which acts once,
 * and didEnd cleans up afterwards. Library objects are touched only inside m_privateContext, and
 * m_mutex guards the state that several threads use.
 */
#include "publishing/NVLPublishOperation.h"

#include "connections/NVLPublishLog.h"
#include "library/NVLLibraryManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileUpload.h"
#include "model/publishing/NVLPingService.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebSubHub.h"
#include "publishing/NVLFeedUploadList.h"
#include "publishing/PublishingLogging.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUuid>

namespace {

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Counts in steps of 1024 with one decimal: 1536 bytes give 1.5 of the kilo unit, written as the
// system's locale does.
QString formattedByteCount(qint64 bytes)
{
    return QLocale::system().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

// A null ID, an object that cannot be fetched and an object of another type all give nullptr, so
// callers need one check. Call it inside the context's performAndWait and do not keep the pointer
// after that block; keep the ID instead.
template <class T>
T* objectWithID(nvl::ManagedObjectContext& context, const nvl::ManagedObjectID& objectID)
{
    if (objectID.isNull()) {
        return nullptr;
    }
    auto object = context.existingObjectWithID(objectID);
    return object ? dynamic_cast<T*>(*object) : nullptr;
}

} // namespace

NVLPublishOperation::NVLPublishOperation(NVLFeed* feed, const NVLPublishFileUploads& uploads, Environment environment)
    : m_environment(std::move(environment))
{
    // The feed belongs to the caller's context, so only its ID and copied strings are kept. Later
    // methods fetch the feed again by this ID in the private context.
    m_feedID = feed->objectID();
    m_feedName = feed->name();
    m_feedIdentifier = feed->identifier();
    m_privateContext = m_environment.libraryManager->newBackgroundContext();
    m_debugMode = nvl::UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ServerDebug"));
    for (const auto& upload : uploads) {
        if (!upload || !upload->shouldUpload) {
            continue;
        }
        if (upload->isFeedFile()) {
            m_feedUpload = upload;
        } else {
            m_uploads.append(upload);
        }
    }
    // Appended after the loop so that the feed file is last wherever it stood in the list: feed,
    // a, b becomes a, b, feed. Readers then find the feed only once the files it may link to are
    // up.
    if (m_feedUpload) {
        m_uploads.append(m_feedUpload);
    }
    // A step that is kept therefore implies a feed upload with items to post. main relies on this
    // when it reads m_feedUpload without a check, and startNextUpload when it calls the step.
    if (!m_feedUpload || m_feedUpload->itemObjectIDsToPostToWeblog.isEmpty()) {
        m_environment.step.reset();
    }
    m_additionalDescription = translated("Preparing…");
    // Runs however the operation ends, also when the queue finishes it cancelled without starting.
    setCompletionBlock([this] { didEnd(); });
}

NVLPublishOperation::~NVLPublishOperation() = default;

void NVLPublishOperation::setAdditionalPasswords(const QHash<QString, QString>& passwordsByServerIdentifier)
{
    // Replaces the whole table, so a call during the publish would also drop the passwords typed
    // at its prompts.
    QMutexLocker locker(&m_mutex);
    m_passwordsByServerIdentifier = passwordsByServerIdentifier;
}

std::optional<nvl::Error> NVLPublishOperation::operationError() const
{
    QMutexLocker locker(&m_mutex);
    return m_operationError;
}

QString NVLPublishOperation::additionalDescription() const
{
    QMutexLocker locker(&m_mutex);
    return m_additionalDescription;
}

void NVLPublishOperation::setAdditionalDescription(const QString& description)
{
    {
        // The lock ends before the signal is sent: a directly connected slot that calls
        // additionalDescription takes the same mutex, which is not recursive, and would deadlock.
        QMutexLocker locker(&m_mutex);
        m_additionalDescription = description;
    }
    Q_EMIT progressChanged();
}

void NVLPublishOperation::log(const QString& line) const
{
    if (m_environment.log) {
        m_environment.log->writeLineToLog(line);
    }
}

void NVLPublishOperation::debugLog(const QString& line) const
{
    if (m_debugMode) {
        log(line);
    }
}

void NVLPublishOperation::main()
{
    if (isCancelled()) {
        finishAndReportError(std::nullopt);
        return;
    }
    bool canPublish = false;
    // Looks at the library as it is when the operation starts, which may be later than when it was
    // made. A feed deleted in between gives the same error as incomplete settings.
    m_privateContext->performAndWait([&] {
        auto* feed = objectWithID<NVLFeed>(*m_privateContext, m_feedID);
        canPublish = feed && feed->publishingSettings() && feed->publishingSettings()->canPublishFeed();
    });
    if (!canPublish) {
        finishAndReportError(
            nvl::Error(NVLPublishOperationErrorDomain, NVLPublishOperationError::SettingsIncomplete,
                       translated("The feed’s publishing settings are incomplete. Try publishing the feed again.")));
        return;
    }
    // The feed file that could not be written: nothing goes up, and the person learns why.
    for (const auto& upload : std::as_const(m_uploads)) {
        if (upload->shouldUpload && upload->preparationError) {
            finishAndReportError(*upload->preparationError);
            return;
        }
    }
    log(QStringLiteral("Publish operation started for \"%1\" %2").arg(m_feedName, m_feedIdentifier));
    qint64 total = 0;
    for (const auto& upload : std::as_const(m_uploads)) {
        total += qMax<qint64>(0, QFileInfo(upload->fileURL().toLocalFile()).size());
    }
    m_totalBytes.store(total);
    {
        QMutexLocker locker(&m_mutex);
        m_pendingUploads = m_uploads;
        // Without a step the list stays empty, which startNextUpload takes as nothing to wait for.
        if (m_environment.step) {
            m_pendingItemsForStep = m_feedUpload->itemObjectIDsToPostToWeblog;
        }
    }
    startNextUpload();
}

nvl::Result<std::shared_ptr<NVLServerConnection>>
NVLPublishOperation::connectionForServerID(const nvl::ManagedObjectID& serverID)
{
    // Both variables carry the outcome out of the block. No name and no connection means that the
    // server was not found; a name without a connection means that the server exists but nothing
    // here can talk to it.
    std::shared_ptr<NVLServerConnection> connection;
    QString serverName;
    m_privateContext->performAndWait([&] {
        auto* server = objectWithID<NVLServer>(*m_privateContext, serverID);
        if (!server) {
            return;
        }
        serverName = server->displayName();
        debugLog(QStringLiteral("Creating server connection for %1").arg(serverName));
        connection = NVLServerConnection::connectionForServer(server, m_environment.log);
    });
    if (serverName.isEmpty() && !connection) {
        return nvl::Unexpected(nvl::Error(NVLPublishOperationErrorDomain, NVLPublishOperationError::NoConnection,
                                          translated("The server to publish to no longer exists.")));
    }
    if (!connection) {
        return nvl::Unexpected(
            nvl::Error(NVLPublishOperationErrorDomain, NVLPublishOperationError::NoConnection,
                       translated("Publishing to “%1” is not available in this version.").arg(serverName)));
    }
    return connection;
}

// Called by main, after each finished run and after the step. It takes the longest stretch of
// pending files that share the first one's server. With a and b on server 1, c on server 2 and the
// feed on server 1, the runs are a+b, c, feed. If items wait for the step, it starts after c, and
// the feed goes up once the step is done.
void NVLPublishOperation::startNextUpload()
{
    if (isCancelled()) {
        finishAndReportError(std::nullopt);
        return;
    }
    NVLPublishFileUploads run;
    bool waitForStep = false;
    {
        QMutexLocker locker(&m_mutex);
        if (m_pendingUploads.isEmpty()) {
            // The continuation ends in finishAndReportError, which takes this mutex itself, so it
            // must be free by then.
            locker.unlock();
            continueAfterAllFilesUploaded();
            return;
        }
        // The item list is not emptied after the step; m_stepDone is what lets the feed file
        // through.
        waitForStep = !m_pendingItemsForStep.isEmpty() && !m_stepDone;
        for (const auto& upload : std::as_const(m_pendingUploads)) {
            if (waitForStep && upload->isFeedFile()) {
                continue;
            }
            // Stops at the first other server instead of looking further for matching files. This
            // keeps the order of the list, at the price of a second connection when a server comes
            // up again later.
            if (!run.isEmpty() && upload->serverID != run.first()->serverID) {
                break;
            }
            run.append(upload);
        }
    }
    // Files are pending but none was taken, so only the feed file is left and it waits for the
    // step.
    if (run.isEmpty()) {
        startStep();
        return;
    }
    auto connection = connectionForServerID(run.first()->serverID);
    if (!connection) {
        finishAndReportError(connection.error());
        return;
    }
    (*connection)->setDelegate(this);
    {
        // Done before writing starts: cancel needs the connection to stop it, and the next call of
        // this method must no longer find these files pending.
        QMutexLocker locker(&m_mutex);
        m_serverConnection = *connection;
        for (const auto& upload : std::as_const(run)) {
            m_pendingUploads.removeOne(upload);
        }
    }
    debugLog(QStringLiteral("Preparing to write %1 files").arg(run.size()));
    // After a true result this method is done, and the connection's delegate calls carry the
    // publish on. An error or a false result ends the publish here.
    auto started = (*connection)->writeFiles(run);
    if (!started) {
        finishAndReportError(started.error());
    } else if (!*started) {
        finishAndReportError(nvl::Error(NVLPublishingErrorDomain, NVLPublishingError::ConnectionFailed,
                                        translated("The files cannot be written to the server.")));
    }
}

void NVLPublishOperation::startStep()
{
    debugLog(QStringLiteral("Preparing to post to blog"));
    NVLPublishStepRequest request;
    request.privateContext = m_privateContext.get();
    request.feedID = m_feedID;
    {
        // The items and passwords are copied under the lock, and the step is started without it,
        // because stepDidEnd takes the same mutex. The context is only lent to the step; the
        // operation still owns it.
        QMutexLocker locker(&m_mutex);
        request.itemObjectIDs = m_pendingItemsForStep;
        request.passwords = m_passwordsByServerIdentifier;
    }
    request.log = m_environment.log;
    request.debugMode = m_debugMode;
    request.progress = [this](qsizetype, qsizetype) { Q_EMIT progressChanged(); };
    m_environment.step->start(request, [this](const std::optional<nvl::Error>& error) { stepDidEnd(error); });
}

void NVLPublishOperation::stepDidEnd(const std::optional<nvl::Error>& error)
{
    if (error) {
        finishAndReportError(error);
        return;
    }
    {
        QMutexLocker locker(&m_mutex);
        m_stepDone = true;
    }
    // The feed file was written before the step ran. It is written again from the library here, so
    // that the file that goes up reflects what the step changed there.
    if (auto written = rewriteFeedFile(); !written) {
        log(QStringLiteral("Cannot write feed after updating weblog: %1").arg(written.error().localizedDescription()));
        finishAndReportError(written.error());
        return;
    }
    startNextUpload();
}

// Writes the new feed beside the old one under a fresh name and removes the old file only after
// that worked, so a failed write leaves the earlier file and its URL in place. The upload must get
// the new URL, since both the connection and the clean-up in didEnd go by it. If the feed is no
// longer in the library, the result stays ok and the file is left as it was.
nvl::Result<void> NVLPublishOperation::rewriteFeedFile()
{
    nvl::Result<void> result = nvl::ok();
    m_privateContext->performAndWait([&] {
        auto* feed = objectWithID<NVLFeed>(*m_privateContext, m_feedID);
        if (!feed) {
            return;
        }
        const QString path = m_feedUpload->fileURL().toLocalFile();
        const QString rewritten = QFileInfo(path).absolutePath() + QLatin1Char('/') +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".xml");
        result = NVLFeedUploadList::writeFeedForPublishing(*feed, QUrl::fromLocalFile(rewritten),
                                                           m_environment.clock ? m_environment.clock->now()
                                                                               : QDateTime::currentDateTimeUtc());
        if (result) {
            QFile::remove(path);
            m_feedUpload->setFileURL(QUrl::fromLocalFile(rewritten));
        }
    });
    return result;
}

void NVLPublishOperation::connectionWillStartUploadingFile(NVLServerConnection*,
                                                           const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    {
        QMutexLocker locker(&m_mutex);
        m_currentFile = upload;
    }
    // The three values go in with one arg call, which fills the places in a single pass. With
    // chained calls, a file name that contains "%2" would itself be filled in.
    setAdditionalDescription(translated("Uploading “%1” (%2 of %3)")
                                 .arg(upload->serverFilename, formattedByteCount(m_completedBytes.load()),
                                      formattedByteCount(m_totalBytes.load())));
}

void NVLPublishOperation::connectionDidProcessDataOfLength(NVLServerConnection*, quint64 length)
{
    // Added before the text is made, so the text includes this piece: 1024 bytes sent and a length
    // of 512 show as 1.5 of the kilo unit.
    m_completedBytes.fetch_add(qint64(length));
    QString name;
    {
        QMutexLocker locker(&m_mutex);
        name = m_currentFile ? m_currentFile->serverFilename : QString();
    }
    setAdditionalDescription(
        translated("Uploading “%1” (%2 of %3)")
            .arg(name, formattedByteCount(m_completedBytes.load()), formattedByteCount(m_totalBytes.load())));
}

void NVLPublishOperation::connectionDidFinishUploadingFile(NVLServerConnection* connection,
                                                           const std::shared_ptr<NVLPublishFileUpload>& upload)
{
    // The IDs are only collected under the lock. saveUploadMarks locks the mutex again, so the
    // inner block has to end first.
    if (!upload->originalUploadIDs.isEmpty()) {
        {
            QMutexLocker locker(&m_mutex);
            m_uploadedFileUploadIDs += upload->originalUploadIDs.values();
        }
        saveUploadMarks(false);
    }
    // A cancel between two files of a run stops the run there.
    if (isCancelled()) {
        connection->cancel();
    }
}

void NVLPublishOperation::saveUploadMarks(bool now)
{
    // Saved at most once a second while files go up, and at the end of every run and of the
    // publish: a publish killed half-way then uploads again at most the last second's files.
    if (!now && m_lastUploadMarksSave.isValid() && !m_lastUploadMarksSave.hasExpired(UploadMarksSaveInterval)) {
        return;
    }
    m_lastUploadMarksSave.start();
    QList<nvl::ManagedObjectID> uploaded;
    {
        QMutexLocker locker(&m_mutex);
        // Takes the list and leaves an empty one under a single lock, so an ID added meanwhile is
        // kept for the next save.
        uploaded.swap(m_uploadedFileUploadIDs);
    }
    m_privateContext->performAndWait([&] {
        for (const nvl::ManagedObjectID& uploadID : std::as_const(uploaded)) {
            if (auto* fileUpload = objectWithID<NVLFileUpload>(*m_privateContext, uploadID)) {
                fileUpload->updateAfterPublishing();
            }
        }
        if (!m_privateContext->hasChanges()) {
            return;
        }
        // A failed save is only logged. The files are on the server already, so the publish goes
        // on.
        if (auto saved = m_privateContext->save(); !saved) {
            log(QStringLiteral("Couldn't save changes for file upload: %1").arg(saved.error().localizedDescription()));
        }
    });
}

void NVLPublishOperation::connectionDidFinishUploading(NVLServerConnection*)
{
    // Saves without regard to the interval, so the marks of a finished run do not wait for the
    // next server.
    saveUploadMarks(true);
    startNextUpload();
}

void NVLPublishOperation::connectionDidEncounterError(NVLServerConnection*, const nvl::Error& error)
{
    finishAndReportError(error);
}

void NVLPublishOperation::connectionDidCancel(NVLServerConnection*)
{
    finishAndReportError(std::nullopt);
}

QString NVLPublishOperation::connectionGetPasswordForServer(NVLServerConnection* connection,
                                                            const nvl::ManagedObjectID& serverID)
{
    {
        QMutexLocker locker(&m_mutex);
        // An empty stored password counts as none and leads to the question.
        if (QString known = m_passwordsByServerIdentifier.value(connection->serverIdentifier()); !known.isEmpty()) {
            return known;
        }
    }
    return askForPassword(connection, serverID, false);
}

QString NVLPublishOperation::connectionGetNewPasswordForServer(NVLServerConnection* connection,
                                                               const nvl::ManagedObjectID& serverID)
{
    return askForPassword(connection, serverID, true);
}

// Returns an empty string without asking when the schedule started the publish, when there is no
// host or after a cancel. The mutex is not held during the question, which can last as long as the
// person takes, because progress reports and cancel need it. A typed password replaces the one
// stored for the server, so later runs to that server use it; an empty answer changes nothing.
QString NVLPublishOperation::askForPassword(NVLServerConnection* connection, const nvl::ManagedObjectID& serverID,
                                            bool refused)
{
    if (!canAskUser() || !m_environment.host || isCancelled()) {
        return {};
    }
    const QString typed = m_environment.host->publishOperationPasswordForServer(this, serverID, refused);
    if (!typed.isEmpty()) {
        QMutexLocker locker(&m_mutex);
        m_passwordsByServerIdentifier.insert(connection->serverIdentifier(), typed);
    }
    return typed;
}

// Key passphrases share the table with the server passwords but are stored under the key's
// identifier. This only looks the passphrase up and never asks for it; an empty string means that
// none is known.
QString NVLPublishOperation::secureFTPConnectionKeysPassphraseForServer(NVLSecureFTPConnection*,
                                                                        const nvl::ManagedObjectID& serverID)
{
    QString keyIdentifier;
    m_privateContext->performAndWait([&] {
        auto* server = objectWithID<NVLServer>(*m_privateContext, serverID);
        if (NVLSFTPServerSettings* settings = server ? server->sftpSettings() : nullptr) {
            keyIdentifier = settings->privateKeyPasswordIdentifier();
        }
    });
    if (keyIdentifier.isEmpty()) {
        return {};
    }
    QMutexLocker locker(&m_mutex);
    return m_passwordsByServerIdentifier.value(keyIdentifier);
}

bool NVLPublishOperation::secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*, const QString& host,
                                                                 const QString& keyType, const QString& fingerprint)
{
    if (!canAskUser()) {
        // Remembered so that finishAndReportError can add the reason to the error the connection
        // reports afterwards.
        m_refusedUnaskedHostKey.store(true);
        log(QStringLiteral("The host key of %1 (%2 %3) is not known on this computer; a scheduled publish asks "
                           "nobody, so it was refused. Publish the feed once from the window to accept it.")
                .arg(host, keyType, fingerprint));
        return false;
    }
    return m_environment.host &&
           m_environment.host->publishOperationShouldAcceptHostKey(this, host, keyType, fingerprint);
}

void NVLPublishOperation::cancel()
{
    if (isCancelled()) {
        return;
    }
    // Marked first: whoever hears of the new description sees a cancelled operation.
    nvl::Operation::cancel();
    log(QStringLiteral("Publishing operation for %1 (%2) cancelled.").arg(m_feedName, m_feedIdentifier));
    setAdditionalDescription(translated("Cancelling…"));
    std::shared_ptr<NVLServerConnection> connection;
    {
        // The copy keeps the connection alive even if another run replaces the member meanwhile.
        // Its cancel is called without the lock, since the resulting connectionDidCancel ends in
        // finishAndReportError, which takes the mutex.
        QMutexLocker locker(&m_mutex);
        connection = m_serverConnection;
    }
    if (connection) {
        connection->cancel();
    }
    if (m_environment.step && !m_stepDone) {
        m_environment.step->cancel();
    }
}

// Reached when no file is pending any more. From here nothing turns the publish into a failure:
// problems in the two calls are logged or passed over, and the empty error reports success.
void NVLPublishOperation::continueAfterAllFilesUploaded()
{
    debugLog(QStringLiteral("All files written."));
    updateFeed();
    sendNotifications();
    finishAndReportError(std::nullopt);
}

void NVLPublishOperation::updateFeed()
{
    debugLog(QStringLiteral("Updating feed after publishing: %1 (%2)").arg(m_feedName, m_feedIdentifier));
    // Without a feed file in this publish, no publishing date is recorded and no script runs.
    if (!m_feedUpload) {
        return;
    }
    QString scriptFilename;
    QString feedURL;
    m_privateContext->performAndWait([&] {
        auto* feed = objectWithID<NVLFeed>(*m_privateContext, m_feedID);
        if (!feed || !feed->publishingSettings()) {
            return;
        }
        NVLFeedPublishingSettings* settings = feed->publishingSettings();
        if (settings->updateFeedURL() && feed->settings()) {
            feed->settings()->setSourceURL(settings->feedURL());
        }
        // The feed and its items get the same date, the one stored with the feed upload, and not
        // the time at which the upload ended.
        const QDateTime published = m_feedUpload->dateFeedUploadCreated;
        settings->setDateLastPublished(published);
        for (const nvl::ManagedObjectID& itemID : std::as_const(m_feedUpload->itemObjectIDs)) {
            if (auto* item = objectWithID<NVLFeedItem>(*m_privateContext, itemID)) {
                item->setDateLastPublished(published);
                if (item->settings()) {
                    item->settings()->setAutoGeneratePubDate(false);
                }
            }
        }
        if (auto saved = m_privateContext->save(); !saved) {
            log(QStringLiteral("Couldn't save changes after publishing: %1").arg(saved.error().localizedDescription()));
        }
        // Copied out so that the host is called after the context's block has ended. The script
        // also runs when the save above failed.
        scriptFilename = settings->postPublishingScriptFilename();
        feedURL = settings->feedURL().toString(QUrl::FullyEncoded);
    });
    if (!scriptFilename.isEmpty() && m_environment.host) {
        m_environment.host->runScriptAfterPublishing(scriptFilename, feedURL);
    }
}

void NVLPublishOperation::sendNotifications()
{
    if (!m_environment.host) {
        return;
    }
    // The services and hubs belong to the private context, so the host is called inside the block
    // and gets pointers that are good only there.
    m_privateContext->performAndWait([&] {
        auto* feed = objectWithID<NVLFeed>(*m_privateContext, m_feedID);
        if (!feed || !feed->publishingSettings()) {
            return;
        }
        const QList<NVLPingService*> services = feed->publishingSettings()->pingServices();
        debugLog(services.isEmpty() ? QStringLiteral("No pings to send.")
                                    : QStringLiteral("Sending pings to %1 services").arg(services.size()));
        for (NVLPingService* service : services) {
            m_environment.host->sendPingToService(service);
        }
        const QList<NVLWebSubHub*> hubs = feed->publishingSettings()->webSubHubs();
        debugLog(hubs.isEmpty() ? QStringLiteral("No hubs to update.")
                                : QStringLiteral("Sending updates to %1 hubs").arg(hubs.size()));
        for (NVLWebSubHub* hub : hubs) {
            m_environment.host->sendUpdateToHub(hub);
        }
    });
}

void NVLPublishOperation::finishAndReportError(const std::optional<nvl::Error>& reported)
{
    // The first caller decides the outcome, and later ones return here. A cancelled connection may
    // still report an error, for example, and must not finish the operation twice.
    if (m_ended.exchange(true)) {
        return;
    }
    // A cancel wins over any error reported with it, so a cancelled publish ends without one.
    std::optional<nvl::Error> error = isCancelled() ? std::nullopt : reported;
    if (error && m_refusedUnaskedHostKey.load()) {
        // The connection's message says the key was not accepted; the person reading the error
        // learns why nobody was asked.
        error = nvl::Error(error->domain(), error->code(),
                           error->localizedDescription() + u' ' +
                               translated("A scheduled publish does not ask about unknown host keys: publish the "
                                          "feed from the window once to accept it."),
                           error->userInfo())
                    .setUnderlyingError(*error);
    }
    // What went up before an error or a cancel stays marked as published.
    saveUploadMarks(true);
    if (error) {
        log(QStringLiteral("Publish operation for \"%1\" (%2) ended with error: %3")
                .arg(m_feedName, m_feedIdentifier, error->localizedDescription()));
    } else {
        log(QStringLiteral("Publish operation ended for \"%1\" (%2)").arg(m_feedName, m_feedIdentifier));
    }
    {
        QMutexLocker locker(&m_mutex);
        m_operationError = error;
        // Nothing the connection still has queued reaches an operation that has ended.
        if (m_serverConnection) {
            m_serverConnection->setDelegate(nullptr);
        }
    }
    // Comes last because the end of the operation is what others wait for: the stored error and
    // the saved marks have to be in place by then.
    finish();
}

void NVLPublishOperation::didEnd()
{
    // True only for an operation that never reached finishAndReportError, such as one cancelled in
    // the queue; the others have logged their end already.
    if (!m_ended.exchange(true)) {
        log(QStringLiteral("Publish operation ended for \"%1\" (%2)").arg(m_feedName, m_feedIdentifier));
    }
    // Goes through all jobs and not just the sent ones, so local files are also removed after an
    // error or a cancel. After a rewrite, fileURL names the new feed file.
    for (const auto& upload : std::as_const(m_uploads)) {
        if (upload->removeLocalFileWhenOperationEnds) {
            QFile::remove(upload->fileURL().toLocalFile());
        }
    }
    // The queued call holds this pointer, so the operation lives until the host has been told. It
    // requires that the operation is owned by a shared_ptr.
    auto self = std::static_pointer_cast<NVLPublishOperation>(shared_from_this());
    if (NVLPublishOperationHost* host = m_environment.host) {
        QMetaObject::invokeMethod(
            host->hostObject(), [host, self] { host->publishOperationDidEnd(self.get()); }, Qt::QueuedConnection);
    }
}
