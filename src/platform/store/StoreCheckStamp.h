#pragma once

#include <QString>

namespace nvl {

class SqliteDatabase;

// SQLite's quick check of a store is a matter of the file's bytes alone. The store records a digest
// of the file after a check that passed at close; an open that finds the same bytes (and an empty
// write-ahead log) knows the answer without reading every page through SQLite again. Any other
// file — changed outside, left with a log by a crash, never stamped — is checked in full.
//
// The file's bytes are read through the connection's own descriptor of it, never a second one:
// closing any descriptor of a file drops every POSIX lock the process holds on it, SQLite's
// included, and another program's connection would then take itself for the only one and delete
// the write-ahead log under the open store.
namespace StoreCheckStamp {

// Where the stamp of the store at storePath lives (beside it, named after it).
QString stampPath(const QString& storePath);

// Whether the file the connection has open as storePath is the one the stamp was made of and its
// log holds nothing.
bool matches(SqliteDatabase& database, const QString& storePath);

// Stamps the file the connection has open as storePath, which has just passed the check with an
// empty log. A stamp that cannot be written only means a full check at the next open.
void record(SqliteDatabase& database, const QString& storePath);

} // namespace StoreCheckStamp

} // namespace nvl
