#pragma once

#include "platform/store/StoreSchema.h"

#include <QString>

#include <sqlite3.h>

// A new database with the store's tables, indexes and pragmas, for the baselines that write the
// store's rows straight through SQLite's C API.
inline sqlite3* openRawStoreDatabase(const QString& path, const nvl::StoreSchema& schema)
{
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    sqlite3_exec(database, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(database, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    for (const QString& sql : schema.createStatements() + schema.indexStatements()) {
        sqlite3_exec(database, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    return database;
}
