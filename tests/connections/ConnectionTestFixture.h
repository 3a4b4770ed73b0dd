/*
 * Shared scaffolding for tests that drive a server connection: a delegate that records what it
 * hears, and a library store, log and keychain set up for a temporary folder. A test calls setUp,
 * makes a server in the main context, gets a connection through connect, starts a request and
 * waits in waitForEnd until a callback sets ended. It then compares events, error, files and bytes
 * with what it expects. The keychain backend and the environment variables belong to the whole
 * process, not to one fixture, so tearDown must run before another backend is relied on.
 */
#pragma once

#include "../TestFiles.h"

#include "connections/NVLPublishFileUpload.h"
#include "connections/NVLPublishLog.h"
#include "connections/NVLServerConnection.h"
#include "model/NVLLibraryObject.h"
#include "model/publishing/NVLServer.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

// Everything a delegate hears, in order; the test waits for the request's end.
class RecordingConnectionDelegate : public NVLServerConnectionDelegate {
public:
    // An entry is one word, or a word and the server path, as in "start /a.mp3". Progress and
    // password requests leave no entry.
    QStringList events;
    std::optional<nvl::Error> error;
    QList<QVariantMap> files;
    QString listedPath;
    quint64 bytes = 0;
    // Nothing here sets it back, so one delegate serves one request: a second wait on the same
    // object would return at once.
    bool ended = false;
    QString password;
    // Runs inside the progress callback, after bytes has grown, so a test can act in mid-transfer.
    // Left empty, it is skipped.
    std::function<void()> onProgress;

    void connectionDidOpen(NVLServerConnection*) override { record(QStringLiteral("open")); }
    void connectionDidEncounterError(NVLServerConnection*, const nvl::Error& e) override
    {
        error = e;
        record(QStringLiteral("error"));
        ended = true;
    }
    void connectionDidCancel(NVLServerConnection*) override
    {
        record(QStringLiteral("cancel"));
        ended = true;
    }
    void connectionDidProcessDataOfLength(NVLServerConnection*, quint64 length) override
    {
        // Each length is one more piece, not a running total, so the sum over an upload can be
        // compared with the sizes of its files.
        bytes += length;
        if (onProgress) {
            onProgress();
        }
    }
    void connectionDidRetrieveFileList(NVLServerConnection*, const QList<QVariantMap>& list,
                                       const QString& path) override
    {
        files = list;
        listedPath = path;
        record(QStringLiteral("list"));
        ended = true;
    }
    void connectionWillStartUploadingFile(NVLServerConnection*,
                                          const std::shared_ptr<NVLPublishFileUpload>& upload) override
    {
        record(QStringLiteral("start ") + upload->pathOnServer);
    }
    void connectionDidFinishUploadingFile(NVLServerConnection*,
                                          const std::shared_ptr<NVLPublishFileUpload>& upload) override
    {
        record(QStringLiteral("finish ") + upload->pathOnServer);
    }
    void connectionDidFinishUploading(NVLServerConnection*) override
    {
        record(QStringLiteral("done"));
        ended = true;
    }
    QString connectionGetPasswordForServer(NVLServerConnection*, const nvl::ManagedObjectID&) override
    {
        return password;
    }

    bool waitForEnd(int milliseconds = 20000)
    {
        // qWaitFor handles events while it waits, which lets callbacks queued for this thread
        // arrive. It gives false when the time runs out first.
        return QTest::qWaitFor([this] { return ended; }, milliseconds);
    }

private:
    std::mutex m_mutex;
    void record(const QString& event)
    {
        std::lock_guard lock(m_mutex);
        events.append(event);
    }
};

// A library store in a temporary folder with an in-memory keychain, for making servers.
class ConnectionTestFixture final {
public:
    // Declared first and so destroyed last: the folder outlives the store and the contexts.
    QTemporaryDir directory;
    std::shared_ptr<nvl::PersistentStore> store;
    std::unique_ptr<nvl::ManagedObjectContext> context;
    std::unique_ptr<NVLPublishLog> log;
    // Reads saved objects afresh (copyBehindLockedKeyring).
    std::unique_ptr<nvl::ManagedObjectContext> otherContext;

    bool setUp()
    {
        // The locations are redirected before the model and the store are opened, so code that
        // looks them up from here on finds the temporary ones.
        QStandardPaths::setTestModeEnabled(true);
        qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
        qputenv("XDG_DATA_HOME", directory.filePath(QStringLiteral("data")).toUtf8());
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        auto model = NVLLibraryObject::loadLibraryModel();
        if (!model) {
            return false;
        }
        // The path is the same at each setUp of one fixture, so a later setUp opens it again with
        // whatever was saved there.
        auto opened = nvl::PersistentStore::open(directory.filePath(QStringLiteral("Library.sqlite")), *model);
        if (!opened) {
            return false;
        }
        store = *opened;
        context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStore(store);
        log = std::make_unique<NVLPublishLog>();
        return true;
    }

    void tearDown()
    {
        // Servers handed out by this fixture must not be used after this. The store and the log
        // stay until the next setUp replaces them.
        otherContext.reset();
        context.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    NVLServer* newServer() { return context->insertNewObject<NVLServer>(NVLServer::entityName()); }

    // The saved server as a second context reads it from the store, with `keychain` failing as a
    // locked keyring from then on: the copy holds no secret in memory, so it has to ask the keychain.
    // Null when the copy cannot be read.
    NVLServer* copyBehindLockedKeyring(const NVLServer* saved, nvl::MemoryKeychainBackend& keychain)
    {
        // Replaces the context of an earlier call, so a copy returned before must no longer be
        // used.
        otherContext =
            std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
        otherContext->setPersistentStore(store);
        auto object = otherContext->existingObjectWithID(saved->objectID());
        // Set only after the fetch, so a null result comes from the store or the class and not
        // from the locked keychain.
        keychain.setFailure(nvl::KeychainError::make(nvl::KeychainError::InteractionNotAllowed,
                                                     QStringLiteral("The keyring is locked.")));
        return object ? dynamic_cast<NVLServer*>(*object) : nullptr;
    }

    // The server's connection as that class (null when it is another), telling delegate, with time-outs
    // short enough for a test.
    template <class Connection>
    std::shared_ptr<Connection> connect(NVLServer* server, NVLServerConnectionDelegate& delegate,
                                        std::chrono::seconds stallTimeout = std::chrono::seconds(10))
    {
        auto connection =
            std::dynamic_pointer_cast<Connection>(NVLServerConnection::connectionForServer(server, log.get()));
        if (connection) {
            connection->setDelegate(&delegate);
            // A test that needs other limits calls setTimeouts again before it starts a request.
            connection->setTimeouts(std::chrono::seconds(5), stallTimeout);
        }
        return connection;
    }

    QString writeFile(const QString& relativePath, const QByteArray& data) const
    {
        const QString path = directory.filePath(relativePath);
        return writeTestFile(path, data) ? path : QString();
    }

    static QByteArray readFile(const QString& path) { return readTestFile(path); }

    static std::shared_ptr<NVLPublishFileUpload> job(const QString& localPath, const QString& pathOnServer,
                                                     bool createFolders = true)
    {
        auto upload = std::make_shared<NVLPublishFileUpload>();
        upload->setFileURL(QUrl::fromLocalFile(localPath));
        upload->pathOnServer = pathOnServer;
        upload->createServerPathIfNeccessary = createFolders;
        return upload;
    }

    // Deterministic bytes of any length.
    static QByteArray patternData(qsizetype length, int seed)
    {
        QByteArray data(length, Qt::Uninitialized);
        // Unsigned arithmetic wraps, so equal length and seed give equal bytes on each run. With
        // seed 0 the state starts at 1, the first step makes it 1015568748, and its top eight bits
        // give the byte 60.
        quint32 state = quint32(seed) * 2654435761u + 1;
        for (qsizetype index = 0; index < length; ++index) {
            state = state * 1664525u + 1013904223u;
            // The high bits are taken because the low bits of such a generator repeat after short
            // periods.
            data[index] = char(state >> 24);
        }
        return data;
    }

    QString logText() const
    {
        QCoreApplication::processEvents();
        return log->text();
    }
};
