#pragma once

#include "platform/store/StoreTypes.h"

namespace nvl {

class SqliteDatabase;

// One write transaction (BEGIN IMMEDIATE) on a connection; rolled back on destruction unless
// committed, so that every early return of a failed step leaves the store as it was.
class SqliteTransaction final {
public:
    explicit SqliteTransaction(SqliteDatabase& database) : m_database(database) {}
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;

    [[nodiscard]] Result<void> begin();
    [[nodiscard]] Result<void> commit();

private:
    SqliteDatabase& m_database;
    bool m_open = false;
};

} // namespace nvl
