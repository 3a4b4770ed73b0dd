#pragma once

#include "platform/store/StoreTypes.h"

#include <QVariant>

#include <type_traits>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace nvl {

// One prepared statement; finalized on destruction. Values are bound, never pasted into the text.
class SqliteStatement final {
public:
    // A column's storage class in the current row.
    enum class ColumnType { Integer, Float, Text, Blob, Null };

    SqliteStatement() = default;
    SqliteStatement(sqlite3* database, sqlite3_stmt* statement) : m_database(database), m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement& operator=(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    void reset();
    // 1-based, as SQLite counts. Accepts null, bool, integers, double, QString and QByteArray.
    void bind(int index, const QVariant& value);
    void bindInt64(int index, qint64 value);
    void bindText(int index, const QString& value);
    void bindNull(int index);
    // Steps a statement that answers no rows, and resets it.
    [[nodiscard]] Result<void> run();
    // Calls `visit` with the statement at each remaining row in turn, until the rows end or a
    // visitor that returns bool returns false (the statement then stays on that row until reset).
    // A failed step ends the loop and is the answer.
    template <class Visitor>
    [[nodiscard]] Result<void> forEachRow(Visitor&& visit)
    {
        while (true) {
            auto row = step();
            if (!row) {
                return Unexpected(row.error());
            }
            if (!*row) {
                return ok();
            }
            if constexpr (std::is_void_v<std::invoke_result_t<Visitor&, const SqliteStatement&>>) {
                visit(std::as_const(*this));
            } else if (!visit(std::as_const(*this))) {
                return ok();
            }
        }
    }

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    QString text(int column) const;
    // The column's UTF-8 bytes, valid until the next step or reset.
    QByteArrayView textView(int column) const;
    ColumnType columnType(int column) const;
    QByteArray blob(int column) const;
    QVariant value(int column) const;

private:
    // true: a row is available; false: done.
    [[nodiscard]] Result<bool> step();
    Error lastError() const;
    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace nvl
