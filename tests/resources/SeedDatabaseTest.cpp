// The seed database "nuBrisa.sqlite": the store reads rows with "select *" and takes the
// columns by position, so each table must hold exactly its columns in order.
#include "resources/tools/SeedDatabase.h"
#include "tests/resources/PlistReader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace resources_test {
namespace {

// Lets Database close its connection with sqlite3_close when it goes out of scope.
struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Database = std::unique_ptr<sqlite3, DatabaseCloser>;

Database openReadOnly(const std::filesystem::path& path) {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when opening fails, so it is closed here and an
    // empty Database signals the failure. Read-only mode also keeps a missing file from being
    // created.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return Database();
    }
    return Database(db);
}

// Column names and declared types, "name TYPE", in table order.
std::vector<std::string> columnsOf(sqlite3* db, const std::string& table) {
    std::vector<std::string> columns;
    sqlite3_stmt* statement = nullptr;
    const std::string sql = "PRAGMA table_info(" + table + ")";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            columns.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))) + " " +
                              reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)));
        }
    }
    // This runs even when preparing failed, because sqlite3_finalize on a null statement does
    // nothing.
    sqlite3_finalize(statement);
    return columns;
}

long long rowCount(sqlite3* db, const std::string& table) {
    sqlite3_stmt* statement = nullptr;
    // The -1 stays when the table is missing or the query fails, so a missing table never passes
    // as empty.
    long long count = -1;
    const std::string sql = "select count(*) from " + table;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return count;
}

TEST(SeedDatabase, TablesHoldTheStoreColumnsInOrderAndNoRows) {
    Database db = openReadOnly(bundleFile("nuBrisa.sqlite"));
    ASSERT_TRUE(db) << "the package holds no readable nuBrisa.sqlite";

    // Both the name and the declared type are compared, so a renamed, retyped, added or reordered
    // column fails.
    const std::vector<std::pair<std::string, std::vector<std::string>>> tables = {
        {"sys_user",
         {"user_id INTEGER", "login_name TEXT", "password TEXT", "nickname TEXT", "create_time TEXT",
          "last_change_pwd_time TEXT", "last_login_time TEXT", "real_name TEXT", "signature TEXT",
          "photo_icon_url TEXT", "birthday TEXT", "sex TEXT", "phone_number TEXT", "car_type TEXT", "country TEXT",
          "city TEXT", "district TEXT"}},
        {"sys_device",
         {"beginTime TEXT", "cardType TEXT", "deviceId TEXT", "deviceMac TEXT", "deviceModel TEXT",
          "deviceName TEXT", "deviceSn TEXT", "endTime TEXT", "finishTime TEXT", "message TEXT", "rechargeId TEXT",
          "startTime TEXT", "status TEXT", "tips TEXT", "totalCount TEXT", "usedCount TEXT", "people_number TEXT",
          "device_mode TEXT"}},
        {"sys_device_user_rela", {"user_id INTEGER", "device_id TEXT", "create_time TEXT"}},
    };
    for (const auto& [table, columns] : tables) {
        EXPECT_EQ(columnsOf(db.get(), table), columns) << table;
        // A shipped row would appear on every new phone as a user or vehicle of its own.
        EXPECT_EQ(rowCount(db.get(), table), 0) << table;
    }
}

// Each test gets a fresh mkdtemp folder, with the output one level down in out/ so that folder can
// be listed on its own for leftovers. TearDown removes all of it.
class SeedBuilder : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "nb-seed-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern is passed as a writable
        // buffer.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        output = dir / "out" / "nuBrisa.sqlite";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path writeSchema(const std::string& name, const std::string& sql) {
        const auto path = dir / name;
        std::ofstream(path) << sql;
        return path;
    }

    // Returns table names in alphabetical order. A file that cannot be opened gives an empty list,
    // which none of the expectations here match.
    std::vector<std::string> tablesIn(const std::filesystem::path& path) {
        Database db = openReadOnly(path);
        std::vector<std::string> names;
        if (!db) return names;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db.get(), "select name from sqlite_master where type = 'table' order by name", -1,
                           &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        return names;
    }

    std::filesystem::path dir;
    std::filesystem::path output;
};

TEST_F(SeedBuilder, RebuildReplacesTheEarlierSeed) {
    // buildSeedDatabase returns an empty result on success, so ASSERT_FALSE means the build
    // worked. The second schema ends in a comment line with no statement after it.
    ASSERT_FALSE(seed::buildSeedDatabase(writeSchema("a.sql", "CREATE TABLE a (x TEXT);"), output));
    ASSERT_FALSE(seed::buildSeedDatabase(writeSchema("b.sql", "CREATE TABLE b (y TEXT);\n-- last line"), output));
    // Only b remaining shows that the second build replaced the file instead of adding to it.
    EXPECT_EQ(tablesIn(output), std::vector<std::string>{"b"});
}

// A schema that fails leaves the previous seed as it was, no partial file, and an error
// that names the schema.
TEST_F(SeedBuilder, BadSchemaKeepsThePreviousSeedAndSaysWhy) {
    ASSERT_FALSE(seed::buildSeedDatabase(writeSchema("good.sql", "CREATE TABLE good (x TEXT);"), output));

    // Each schema fails differently: partway through after one table was made, with no table at
    // all, and with the same table defined twice.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"syntax error after a good table", "CREATE TABLE t (x TEXT);\nCREATE TABLE broken (;"},
        {"no table at all", "-- nothing here\n"},
        {"duplicate table", "CREATE TABLE t (x TEXT); CREATE TABLE t (y TEXT);"},
    };
    for (const auto& [label, sql] : cases) {
        const auto schema = writeSchema("bad.sql", sql);
        const auto error = seed::buildSeedDatabase(schema, output);
        ASSERT_TRUE(error) << label;
        EXPECT_NE(error->find(schema.string()), std::string::npos) << label << ": " << *error;
        EXPECT_EQ(tablesIn(output), std::vector<std::string>{"good"}) << label;
    }
    // A schema file that does not exist must also be named in the error.
    const auto missing = seed::buildSeedDatabase(dir / "absent.sql", output);
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("absent.sql"), std::string::npos) << *missing;

    std::vector<std::string> leftovers;
    // Any temporary or partial file left beside the output by a failed build would show up in this
    // listing.
    for (const auto& entry : std::filesystem::directory_iterator(output.parent_path())) {
        leftovers.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(leftovers, std::vector<std::string>{"nuBrisa.sqlite"});
}

}  // namespace
}  // namespace resources_test
