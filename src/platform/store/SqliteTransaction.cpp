/*
 * Runs BEGIN IMMEDIATE, COMMIT and ROLLBACK on the connection. m_open becomes true only when
 * begin() succeeds and false again when commit() does, so a failed commit is still followed by a
 * rollback.
 */
#include "platform/store/SqliteTransaction.h"

#include "platform/store/SqliteDatabase.h"

namespace nvl {

SqliteTransaction::~SqliteTransaction()
{
    if (m_open) {
        (void)m_database.execute(QStringLiteral("ROLLBACK"));
    }
}

Result<void> SqliteTransaction::begin()
{
    auto begun = m_database.execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_open = begun.has_value();
    return begun;
}

Result<void> SqliteTransaction::commit()
{
    auto committed = m_database.execute(QStringLiteral("COMMIT"));
    if (committed) {
        m_open = false;
    }
    return committed;
}

} // namespace nvl
