#pragma once
// The process-wide SQLite connection of the local store, "nuBrisa.sqlite" in the documents
// folder.
//
// The file is never created empty: while it is missing it is copied from the seed database in
// the application package (resource "nuBrisa", type "sqlite"), through a temporary file so that
// a copy cut short leaves no file behind. When there is no usable seed, or the copy or the
// open fails, that is logged, no connection is kept and openDb answers nullptr; the next call
// tries again. So the store never settles on an empty database.
//
// A file there that the store cannot read and write with its tables and columns is set aside,
// kept under a dated name beside it ("nuBrisa-damaged-<date>.sqlite", with its journal or
// write-ahead log as "...sqlite-journal" or "...sqlite-wal"), and the seed copied in its place;
// the log line says why. That is a file that is no database (a folder, FIFO or socket
// included), one SQLite finds damaged or cannot read or write in its format, and one without a
// table or column that the store's statements use where they use it. More tables, indexes or
// columns after the store's own are no fault. The journal moves before the file: a set-aside
// cut short leaves the journal under the dated name, and the file, found damaged again at the
// next open, goes after it under that name.
//
// A sound file that this process may only read (its mode, another user's file, the immutable
// attribute, a folder or file system that takes no changes) is used as it is: read, every save
// failing, and the log line says why it takes no writes.
//
// No journal or write-ahead log is ever played into a fresh copy of the seed: one found without
// its database is set aside ("nuBrisa-orphan-<date>.sqlite-journal") before the copy, and when
// it cannot be moved nothing is copied.
//
// Opening adds the indexes the store's lookups use (a purifier's row by its id, a user's links),
// to a copied seed and to a file from an earlier version alike.
//
// The connection belongs to the documents folder it was opened in: when the data folder
// changes (a test sandbox), the next openDb closes it and opens the new folder's file.
#include <filesystem>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace kit {
class Bundle;
}

class DB {
public:
    DB() = delete;

    // The connection, opened on first use; nullptr when the database cannot be opened now.
    static sqlite3* openDb();

    // Closes the connection; the next openDb opens the file again, as the next launch would.
    static void closeDb();

    // The package the seed is copied from: kit::Bundle::main() unless set (nullptr restores it).
    // The bundle must outlive its use here.
    static void setSeedBundle(const kit::Bundle* bundle);

    // Runs `work` as one transaction on the connection: what it writes through the store is
    // committed together, in one disk sync, when it answers true, and undone when it answers
    // false or throws (the exception goes on to the caller). A transaction inside another is a
    // part of it: undone on its own failure, committed only with the outer one. Answers true
    // when the work answered true and its writes were committed (or, inside another
    // transaction, kept for the outer commit); false otherwise, also when there is no
    // connection, in which case the work does not run. The work must not close the connection.
    // Main thread, like every store operation.
    static bool transaction(const std::function<bool()>& work);

    // The statement of `sql` prepared on the connection, ready to bind; the store's operations
    // share it for the connection's life instead of preparing it at each call, so the caller
    // resets it (and clears its bindings) when done, and never finalizes it. nullptr, with
    // SQLite's result code in `result`, when there is no connection or `sql` cannot be
    // prepared. Main thread; one user of a statement at a time.
    static sqlite3_stmt* preparedStatement(const char* sql, int& result);

    // Where the database lives: "<documents folder>/nuBrisa.sqlite".
    static std::filesystem::path databasePath();
};
