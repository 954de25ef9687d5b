#pragma once
// Shared by the store tests: a fresh data folder per test, so that every test starts from a
// copy of the seed database, and a look at what the store wrote with SQLite's own eyes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "app/store/DB.h"
#include "kit/store/ScopedDataFolder.h"

namespace nubrisatest {

class StoreTest : public testing::Test {
protected:
    ~StoreTest() override { DB::closeDb(); }

    kit::ScopedDataFolder sandbox_;
};

// Runs SQL text on the store's connection; for arranging fixtures only.
inline void exec(const std::string& sql) {
    char* error = nullptr;
    int result = sqlite3_exec(DB::openDb(), sql.c_str(), nullptr, nullptr, &error);
    ASSERT_EQ(result, SQLITE_OK) << (error ? error : "");
}

// The first column of the first row of a query: its text, or none for NULL or no row.
inline std::optional<std::string> queryText(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(DB::openDb(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot prepare " << sql;
        return std::nullopt;
    }
    std::optional<std::string> text;
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return text;
}

}  // namespace nubrisatest
