/*
 * Builds the seed database in four steps: reads the schema file whole, makes the output's parent
 * folder, runs the SQL in one transaction against a scratch file named after the output plus
 * ".building", and renames that file over the output only when the run succeeded and left at least
 * one table. Each helper answers an error text or none, and the first error stops the chain. Any
 * error that comes after the scratch file exists deletes it, so the output path keeps whatever it
 * held before.
 */
#include "resources/tools/SeedDatabase.h"

#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

namespace seed {

namespace {

// Lets unique_ptr close the connection with sqlite3_close when the handle leaves scope, on every
// return path of buildAt.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using DatabaseHandle = std::unique_ptr<sqlite3, DatabaseCloser>;

// Reads in binary mode so the SQL reaches sqlite byte for byte; answers an error text only when
// the file cannot be opened, and leaves text untouched then.
std::optional<std::string> readText(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read schema file " + path.string();
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return std::nullopt;
}

// Runs the schema inside one transaction so that a failing statement leaves no tables.
std::optional<std::string> runSchema(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    // The ";" after the schema ends a last statement written without one, so COMMIT is not
    // swallowed into it. sqlite3_exec stops at the first failing statement, so COMMIT never runs
    // after a failure.
    const std::string script = "BEGIN;\n" + sql + "\n;COMMIT;";
    if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // sqlite3_exec's own message comes first and sqlite3_errmsg is the fallback; the text is
        // copied into error before sqlite3_free releases it.
        std::string error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return error;
    }
    return std::nullopt;
}

// Counts the tables the schema left behind. Answers 0 when the query cannot be prepared or
// stepped, which buildAt reports as a schema that creates no table.
int tableCount(sqlite3* db) {
    sqlite3_stmt* statement = nullptr;
    int count = 0;
    if (sqlite3_prepare_v2(db, "select count(*) from sqlite_master where type = 'table'", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int(statement, 0);
    }
    // Also runs after a failed prepare, when statement is still null; sqlite3_finalize accepts
    // that.
    sqlite3_finalize(statement);
    return count;
}

std::optional<std::string> buildAt(const std::filesystem::path& path, const std::string& sql,
                                   const std::filesystem::path& schema) {
    sqlite3* raw = nullptr;
    // Opens read-write and creates the file when missing. The caller has already removed any old
    // scratch file, so the schema runs on an empty database.
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The handle is taken before the result is checked, because sqlite3_open_v2 can hand back a
    // connection even when it fails, and that connection still has to be closed.
    DatabaseHandle db(raw);
    if (opened != SQLITE_OK) {
        return "cannot create " + path.string() + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
    }
    if (auto error = runSchema(db.get(), sql)) return schema.string() + ": " + *error;
    // A schema that ran but created nothing, such as one holding only comments, also counts as a
    // failure.
    if (tableCount(db.get()) == 0) return schema.string() + ": the schema creates no table";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> buildSeedDatabase(const std::filesystem::path& schema,
                                             const std::filesystem::path& output) {
    std::string sql;
    if (auto error = readText(schema, sql)) return error;

    std::error_code ec;
    if (output.has_parent_path()) std::filesystem::create_directories(output.parent_path(), ec);
    if (ec) return "cannot create folder " + output.parent_path().string() + ": " + ec.message();

    // The database is built beside its destination and moved into place at the end, so
    // readers never see a partial file.
    std::filesystem::path building = output;
    // For example, output "seed.sqlite" is built as "seed.sqlite.building" in the same folder, so
    // the final rename stays inside one folder.
    building += ".building";
    // Clears a scratch file left by an interrupted run so the schema starts on an empty database.
    // ec is not checked here; rename below sets it again.
    std::filesystem::remove(building, ec);

    auto error = buildAt(building, sql, schema);
    if (!error) {
        // std::filesystem::rename replaces a file already at output.
        std::filesystem::rename(building, output, ec);
        if (ec) error = "cannot move the seed to " + output.string() + ": " + ec.message();
    }
    // Reached after a failed build or a failed move: the scratch file goes and output is left as
    // it was.
    if (error) std::filesystem::remove(building, ec);
    return error;
}

}  // namespace seed
