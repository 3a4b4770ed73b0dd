#pragma once

#include "weblog/NVLWeblogConnection.h"

#include "platform/foundation/Operation.h"

#include <QMutex>

#include <optional>

class LibraryAccess;

// What the weblog manager's jobs share: the weblog (by ID) in a background context of their own,
// the client for it, a progress the activity window shows, and one way to end.
class NVLWeblogOperation : public nvl::Operation, public NVLWeblogConnectionDelegate {
    Q_OBJECT

public:
    struct Environment {
        // The main context and background contexts of the library.
        LibraryAccess* libraryManager = nullptr;
        NVLPublishLog* log = nullptr;
        nvl::HTTPSessionConfiguration sessionConfiguration = NVLWeblogConnection::defaultSessionConfiguration();
    };

    ~NVLWeblogOperation() override;

    bool isAsynchronous() const override { return true; }
    // Also ends the request in flight, whose error then ends the job (without an error).
    void cancel() override;
    std::optional<nvl::Error> operationError() const;
    // "Fetching categories for “Blog”", "Preparing…", units done and total (-1: indeterminate).
    QString progressDescription() const;
    QString additionalDescription() const;
    qint64 completedUnitCount() const;
    qint64 totalUnitCount() const;
    NVLWeblogConnection* weblogConnection() const { return m_connection.get(); }

    void weblogConnectionDidEncounterError(NVLWeblogConnection* connection, const nvl::Error& error) override;

Q_SIGNALS:
    // From any thread; read the values through the getters.
    void progressChanged();

protected:
    NVLWeblogOperation(NVLWeblog* weblog, Environment environment, const QString& description, qint64 totalUnitCount);

    void main() override;
    // Starts the job's first request; the connection is made.
    virtual void startRequests() = 0;

    void setAdditionalDescription(const QString& text);
    void setProgress(qint64 completed, qint64 total);
    void finishAndReportError(const std::optional<nvl::Error>& error);
    // Ends with the error when the request could not start.
    bool started(const nvl::Result<void>& result);

    std::unique_ptr<nvl::ManagedObjectContext> m_privateContext;
    nvl::ManagedObjectID m_weblogID;
    std::shared_ptr<NVLWeblogConnection> m_connection;

private:
    Environment m_environment;
    mutable QMutex m_mutex;
    QString m_description;
    QString m_additionalDescription;
    qint64 m_completed = 0;
    qint64 m_total = -1;
    std::optional<nvl::Error> m_error;
    std::atomic<bool> m_ended{false};
};
