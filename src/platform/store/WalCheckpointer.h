#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>

struct sqlite3;

namespace nvl {

class SqliteDatabase;
class WorkerThread;

// Copies a store's write-ahead log back into the database file on a thread of its own, over a
// connection of its own, so that a save never waits for the copy and its file syncs. Replaces
// SQLite's checkpoint at the end of a commit: the store reports the log's size after each commit
// and a checkpoint runs once it has grown past the usual limit.
class WalCheckpointer final {
public:
    // Pages in the log that start a checkpoint (SQLite's own default).
    static constexpr int LogPageLimit = 1000;

    // Takes over checkpointing for database (a writable WAL connection); null when its own
    // connection cannot be opened, and the database keeps checkpointing itself.
    static std::unique_ptr<WalCheckpointer> start(SqliteDatabase& database, const QString& path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // After a commit that left `pages` pages in the log.
    void logDidGrow(int pages);

private:
    WalCheckpointer() = default;
    void run();

    // The store's connection (for the hook) and the one used on the thread only.
    sqlite3* m_database = nullptr;
    std::unique_ptr<SqliteDatabase> m_connection;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_pending = false;
    bool m_stopping = false;
    std::unique_ptr<WorkerThread> m_thread;
};

} // namespace nvl
