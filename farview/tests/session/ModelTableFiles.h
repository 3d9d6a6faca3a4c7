#pragma once

#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <memory>

// Model tables for the tests of their read: the program's table HMI with one
// model, 263, written by a connection the test holds.
namespace modeltable {

inline int Exec(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

using Connection = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// A writer's connection to a new table at path; null when it cannot be made.
inline Connection Writer(const QString& path)
{
    sqlite3* raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                    nullptr);
    Connection writer(raw, &sqlite3_close);
    if (Exec(writer.get(),
             "CREATE TABLE HMI (HMIRealID INTEGER, RESOLUTIONX INTEGER, RESOLUTIONY INTEGER, "
             "HMITYPE TEXT, nLogAreaSize INTEGER);"
             "INSERT INTO HMI VALUES (263, 800, 600, 'Panel', 255);") != SQLITE_OK)
        writer.reset();
    return writer;
}

// Puts a table at path as a writer that died in the middle of a change left
// it: beside it the journal that rolls the change back, and nobody holding a
// lock on either. Made from `scratch`, a table of its own. (Without syncs the
// journal is marked whole as it is begun, as a synced one is before the
// change reaches the table.)
inline bool WriteTableWithHotJournal(const QString& path, const QString& scratch)
{
    const Connection writer = Writer(scratch);
    const QString journal = QStringLiteral("-journal");
    return writer &&
           Exec(writer.get(),
                "PRAGMA synchronous = OFF; BEGIN; UPDATE HMI SET RESOLUTIONX = 1024;") ==
               SQLITE_OK &&
           QFile::copy(scratch, path) && QFile::copy(scratch + journal, path + journal);
}

}  // namespace modeltable
