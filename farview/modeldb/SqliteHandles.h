#pragma once

#include <sqlite3.h>

#include <memory>

// Owned SQLite handles: a connection closes and a statement finalizes on
// every way out of the code that holds it.
struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteDatabase = std::unique_ptr<sqlite3, SqliteClose>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// Opens path with flags; the handle is owned even when the open fails, as
// SQLite may allocate one to carry the error.
inline int OpenSqlite(const char* path, int flags, SqliteDatabase& db)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path, &raw, flags, nullptr);
    db.reset(raw);
    return rc;
}

inline int PrepareSqlite(sqlite3* db, const char* sql, SqliteStatement& statement)
{
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    statement.reset(raw);
    return rc;
}
