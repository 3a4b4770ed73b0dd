#include "platform/store/WalCheckpointer.h"

#include "platform/foundation/WorkerThread.h"
#include "platform/store/SqliteDatabase.h"

#include <sqlite3.h>

namespace nvl {

namespace {

int walHook(void* context, sqlite3* database, const char* name, int pages)
{
    Q_UNUSED(database);
    Q_UNUSED(name);
    static_cast<WalCheckpointer*>(context)->logDidGrow(pages);
    return SQLITE_OK;
}

} // namespace

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(SqliteDatabase& database, const QString& path)
{
    auto connection = SqliteDatabase::open(path, false);
    if (!connection) {
        qCWarning(lcStore) << "No checkpoint connection:" << connection.error().debugDescription();
        return nullptr;
    }
    // A connection finds the database in WAL mode only once it has read from it; until then each
    // checkpoint on it answered at once without copying a page, and the saving thread was left to
    // copy the whole log itself past the larger limit.
    if (auto read = (*connection)->execute(QStringLiteral("SELECT count(*) FROM sqlite_schema")); !read) {
        qCWarning(lcStore) << "No checkpoint connection:" << read.error().debugDescription();
        return nullptr;
    }
    std::unique_ptr<WalCheckpointer> checkpointer(new WalCheckpointer);
    checkpointer->m_database = database.handle();
    checkpointer->m_connection = std::move(*connection);
    WalCheckpointer* raw = checkpointer.get();
    raw->m_thread = std::make_unique<WorkerThread>(QStringLiteral("WalCheckpointer"), [raw] { raw->run(); });
    // Replaces SQLite's checkpoint at the end of a commit on the store's connection.
    sqlite3_wal_hook(raw->m_database, walHook, raw);
    return checkpointer;
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_hook(m_database, nullptr, nullptr);
    {
        QMutexLocker locker(&m_mutex);
        m_stopping = true;
        m_wake.wakeAll();
    }
    m_thread.reset();
}

void WalCheckpointer::logDidGrow(int pages)
{
    if (pages < LogPageLimit) {
        m_restartPages = RestartPageLimit;
        m_wakePages = LogPageLimit;
        return;
    }
    if (pages >= m_restartPages) {
        completeLog(pages);
        return;
    }
    // Once per limit's worth of pages, as SQLite's own checkpoint would run: woken at every save
    // past the limit, the thread copied and synced a few pages each time, and waking it cost the
    // saving thread a system call per save (library_bench add-4000-with-saves).
    if (pages < m_wakePages) {
        return;
    }
    m_wakePages = pages + LogPageLimit;
    QMutexLocker locker(&m_mutex);
    if (!m_pending) {
        m_pending = true;
        m_wake.wakeAll();
    }
}

std::unique_lock<QMutex> WalCheckpointer::holdCheckpoints()
{
    return std::unique_lock<QMutex>(m_checkpointMutex);
}

void WalCheckpointer::completeLog(int pages)
{
    QMutexLocker locker(&m_checkpointMutex);
    int logPages = 0;
    int copiedPages = 0;
    // Passive on the store's own connection, between its saves: what the thread left is copied,
    // and the next save finds the whole log in the database file.
    const int status =
        sqlite3_wal_checkpoint_v2(m_database, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copiedPages);
    if (status != SQLITE_OK && status != SQLITE_BUSY && status != SQLITE_LOCKED) {
        qCWarning(lcStore) << "Checkpoint failed:" << sqlite3_errstr(status);
    }
    // A reader of an older state holds pages back: try again once the log has grown further,
    // not at every save.
    m_restartPages = status == SQLITE_OK && copiedPages == logPages ? RestartPageLimit : pages + LogPageLimit;
}

void WalCheckpointer::run()
{
    QMutexLocker locker(&m_mutex);
    while (true) {
        while (!m_pending && !m_stopping) {
            m_wake.wait(&m_mutex);
        }
        // A log left at the end is copied when the store's connection, the last one, closes.
        if (m_stopping) {
            break;
        }
        m_pending = false;
        locker.unlock();
        QMutexLocker checkpointLocker(&m_checkpointMutex);
        // Passive: never waits for readers or the writer; what it cannot copy now comes next time.
        const int status =
            sqlite3_wal_checkpoint_v2(m_connection->handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        checkpointLocker.unlock();
        if (status != SQLITE_OK && status != SQLITE_BUSY && status != SQLITE_LOCKED) {
            qCWarning(lcStore) << "Checkpoint failed:" << sqlite3_errstr(status);
        }
        locker.relock();
    }
    locker.unlock();
    m_connection.reset();
}

} // namespace nvl
