// Builds the panel-model database beside the program from the rows of a
// comma-separated text: table HMI with the model ID, the two resolutions, the
// model's name and its NVRAM memory code. Usage: MakeModelDb <csv> <database>.

#include "SqliteHandles.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool Exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "MakeModelDb: %s\n", error ? error : "error");
    sqlite3_free(error);
    return false;
}

// The table and its rows from the text, in one transaction.
bool Fill(sqlite3* db, std::ifstream& in)
{
    // The table is made before BEGIN and so commits by itself; the transaction covers the inserts,
    // which saves a commit for each row.
    bool ok = Exec(db, "CREATE TABLE HMI (HMIRealID INTEGER PRIMARY KEY, RESOLUTIONX INTEGER, "
                       "RESOLUTIONY INTEGER, HMITYPE TEXT, nLogAreaSize INTEGER)") &&
              Exec(db, "BEGIN");
    SqliteStatement insert;
    ok = ok && PrepareSqlite(db, "INSERT INTO HMI VALUES (?1, ?2, ?3, ?4, ?5)", insert) == SQLITE_OK;
    std::string line;
    bool header = true;
    while (ok && std::getline(in, line)) {
        // The first line is dropped as the header whatever it holds, and later blank lines are
        // passed over.
        if (header || line.empty()) {
            header = false;
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        // Splitting is at every comma, with no quoting, and an empty last field yields no string:
        // "1,640,480,A," gives four fields and stops the run.
        if (fields.size() != 5) {
            std::fprintf(stderr, "MakeModelDb: row \"%s\" has %zu fields\n", line.c_str(), fields.size());
            ok = false;
            break;
        }
        // A stepped statement takes new bindings only after a reset.
        sqlite3_reset(insert.get());
        // Parameters count from 1: fields 0, 1, 2 and 4 become the integers ?1, ?2, ?3 and ?5, and
        // field 3 the text ?4.
        for (int i : {0, 1, 2, 4})
            sqlite3_bind_int(insert.get(), i + 1, std::stoi(fields[static_cast<size_t>(i)]));
        sqlite3_bind_text(insert.get(), 4, fields[3].c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(insert.get()) == SQLITE_DONE;
    }
    insert.reset();
    return ok && Exec(db, "COMMIT");
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: MakeModelDb <csv> <database>\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "MakeModelDb: cannot read %s\n", argv[1]);
        return 1;
    }
    // The rows go to a side file that takes the target's name only when complete, so a failed fill
    // leaves an earlier database as it was.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    // A side file left by an earlier run could already hold table HMI and make CREATE TABLE fail.
    std::remove(temporary.c_str());
    bool ok = false;
    {
        // This block closes the connection before the file is renamed.
        SqliteDatabase db;
        if (OpenSqlite(temporary.c_str(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, db) != SQLITE_OK) {
            std::fprintf(stderr, "MakeModelDb: cannot create %s\n", temporary.c_str());
            return 1;
        }
        ok = Fill(db.get(), in);
    }
    if (!ok || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
