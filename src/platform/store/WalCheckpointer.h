#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <memory>
#include <mutex>

struct sqlite3;

namespace nvl {

class SqliteDatabase;
class WorkerThread;

// Copies a store's write-ahead log back into the database file on a thread of its own, over a
// connection of its own, so that a save never waits for the copy and its file syncs. Replaces
// SQLite's checkpoint at the end of a commit: the store reports the log's size after each commit
// and a checkpoint runs once it has grown past the usual limit.
//
// SQLite starts the log again from its beginning only when a save begins with every page of the
// log copied back. Saves that follow each other closely always find the thread's last copy a few
// pages behind, so the log grew with every save (library_bench's 4,000 single additions left a log
// of 450 MB). Past a larger limit the saving thread copies the rest itself, waiting for the file
// syncs once per that many pages, so that the next save writes over the log's start.
class WalCheckpointer final {
public:
    // Pages in the log that start a checkpoint on the thread (SQLite's own default).
    static constexpr int LogPageLimit = 1000;
    // Pages in the log past which the saving thread completes the copy.
    static constexpr int RestartPageLimit = 16 * LogPageLimit;

    // Takes over checkpointing for database (a writable WAL connection); null when its own
    // connection cannot be opened, and the database keeps checkpointing itself.
    static std::unique_ptr<WalCheckpointer> start(SqliteDatabase& database, const QString& path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // After a commit that left `pages` pages in the log.
    void logDidGrow(int pages);

    // Holds the thread's checkpoints off while the lock lives: SQLite answers a checkpoint that
    // meets another one running as busy at once, without waiting.
    [[nodiscard]] std::unique_lock<QMutex> holdCheckpoints();

private:
    WalCheckpointer() = default;
    void run();
    void completeLog(int pages);

    // The store's connection (for the hook) and the one used on the thread only.
    sqlite3* m_database = nullptr;
    std::unique_ptr<SqliteDatabase> m_connection;
    QMutex m_mutex;
    QWaitCondition m_wake;
    // Held around every checkpoint, so that the saving thread's never meets the thread's.
    QMutex m_checkpointMutex;
    // The log's size at which the saving thread next completes the copy (raised while a reader
    // elsewhere keeps it from completing).
    int m_restartPages = RestartPageLimit;
    // The log's size at which the thread is next woken (the saving thread's alone).
    int m_wakePages = LogPageLimit;
    bool m_pending = false;
    bool m_stopping = false;
    std::unique_ptr<WorkerThread> m_thread;
};

} // namespace nvl
