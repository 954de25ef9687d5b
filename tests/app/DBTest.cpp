#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "NuBrisaTestSupport.h"
#include "app/store/DB.h"
#include "app/store/NuBrisa.h"
#include "kit/core/Log.h"
#include "kit/store/Bundle.h"
#include "tests/kit/store/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

bool insertLink(std::int32_t user) {
    return NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(user, "7", "");
}

class DBOpen : public nubrisatest::StoreTest {};

TEST_F(DBOpen, FirstUseCopiesTheSeedThenKeepsOneConnection) {
    ASSERT_FALSE(fs::exists(DB::databasePath()));
    kit::LogCapture log;
    sqlite3* first = DB::openDb();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"复制文件到docment", "打开数据库"}));
    EXPECT_TRUE(fs::exists(DB::databasePath()));
    EXPECT_EQ(DB::databasePath(), sandbox_.path() / "Documents" / "nuBrisa.sqlite");

    log.clear();
    EXPECT_EQ(DB::openDb(), first);
    EXPECT_TRUE(log.lines().empty());

    // The copy is the seed: its three tables are there and empty.
    EXPECT_EQ(nubrisatest::queryText(
                  "select count(*) from sqlite_master where type = 'table' and name in "
                  "('sys_user', 'sys_device', 'sys_device_user_rela')"),
              "3");
    EXPECT_FALSE(NuBrisa::fandIsUserIds(1));
}

TEST_F(DBOpen, ALaterLaunchUsesTheFileAsItIs) {
    ASSERT_TRUE(insertLink(5));
    DB::closeDb();

    kit::LogCapture log;
    EXPECT_TRUE(NuBrisa::fandIsUserIds(5));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"打开数据库"});
}

TEST_F(DBOpen, ANewDataFolderGetsItsOwnDatabase) {
    ASSERT_TRUE(insertLink(5));
    {
        kit::ScopedDataFolder other;
        EXPECT_FALSE(NuBrisa::fandIsUserIds(5));
        ASSERT_TRUE(insertLink(6));
    }
    EXPECT_TRUE(NuBrisa::fandIsUserIds(5));
    EXPECT_FALSE(NuBrisa::fandIsUserIds(6));
}

TEST_F(DBOpen, StatementsAreKeptPerConnectionAndFollowTheDataFolder) {
    const std::string sql = "select count(*) from sys_device_user_rela where user_id = ?";
    int result = SQLITE_ERROR;
    sqlite3_stmt* first = DB::preparedStatement(sql.c_str(), result);
    ASSERT_EQ(result, SQLITE_OK);
    EXPECT_EQ(sqlite3_db_handle(first), DB::openDb());
    // The same text, from another buffer, is the same statement.
    EXPECT_EQ(DB::preparedStatement(std::string(sql).c_str(), result), first);

    {
        kit::ScopedDataFolder other;
        sqlite3_stmt* moved = DB::preparedStatement(sql.c_str(), result);
        ASSERT_EQ(result, SQLITE_OK);
        EXPECT_EQ(sqlite3_db_handle(moved), DB::openDb());
        EXPECT_TRUE(fs::exists(other.path() / "Documents" / "nuBrisa.sqlite"));
        ASSERT_TRUE(insertLink(6));
        sqlite3_bind_int(moved, 1, 6);
        ASSERT_EQ(sqlite3_step(moved), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(moved, 0), 1);
        sqlite3_reset(moved);
        sqlite3_clear_bindings(moved);
    }
    ASSERT_TRUE(insertLink(5));
    EXPECT_TRUE(NuBrisa::fandIsUserIds(5));
    EXPECT_FALSE(NuBrisa::fandIsUserIds(6));

    EXPECT_EQ(DB::preparedStatement("select nothing from nowhere", result), nullptr);
    EXPECT_EQ(result, SQLITE_ERROR);
}

// Ways the seed can fail to reach the documents folder.
enum class SeedProblem { Missing, Empty, NotADatabase, WriteCutShort };

class DBSeedFailure : public nubrisatest::StoreTest,
                      public testing::WithParamInterface<SeedProblem> {
protected:
    DBSeedFailure() : package_(packageFolder()), bundle_(package_) {}
    ~DBSeedFailure() override { DB::setSeedBundle(nullptr); }

    fs::path packageFolder() const { return sandbox_.path().parent_path() / "package"; }

    fs::path package_;
    kit::Bundle bundle_;
};

TEST_P(DBSeedFailure, IsReportedLeavesNoFileAndIsRetriedAtTheNextOpen) {
    fs::create_directories(package_);
    std::optional<storetest::FileSizeLimit> limit;
    switch (GetParam()) {
        case SeedProblem::Missing:
            break;
        case SeedProblem::Empty:
            storetest::writeText(package_ / "nuBrisa.sqlite", "");
            break;
        case SeedProblem::NotADatabase:
            storetest::writeText(package_ / "nuBrisa.sqlite",
                                 "this is not a database, just some text");
            break;
        case SeedProblem::WriteCutShort:
            fs::copy_file(*kit::Bundle::main().pathForResource("nuBrisa", "sqlite"),
                          package_ / "nuBrisa.sqlite");
            ASSERT_GT(fs::file_size(package_ / "nuBrisa.sqlite"), 1024u);
            limit.emplace(1024);
            break;
    }
    DB::setSeedBundle(&bundle_);

    {
        kit::LogCapture log;
        EXPECT_EQ(DB::openDb(), nullptr);
        EXPECT_TRUE(log.contains("复制文件到docment"));
        EXPECT_TRUE(log.contains("数据库复制失败"));
        EXPECT_FALSE(log.contains("打开数据库"));
    }
    EXPECT_FALSE(fs::exists(DB::databasePath()));
    EXPECT_TRUE(fs::is_empty(DB::databasePath().parent_path()));  // no temporary file left either

    // Without a database the inserts answer no silently and the rest report the failure.
    {
        kit::LogCapture log;
        EXPECT_FALSE(insertLink(5));
        EXPECT_FALSE(log.contains("数据库打开失败"));
        log.clear();
        EXPECT_FALSE(NuBrisa::fandIsUserIds(5));
        EXPECT_TRUE(log.contains("数据库打开失败，SQL语句 = 14"));
        EXPECT_FALSE(NuBrisa::fandDeviceForUserId(5));
    }

    // With a good seed the next open copies it and the store works.
    limit.reset();
    DB::setSeedBundle(nullptr);
    kit::LogCapture log;
    EXPECT_TRUE(insertLink(5));
    EXPECT_TRUE(log.contains("复制文件到docment"));
    EXPECT_TRUE(log.contains("打开数据库"));
    EXPECT_TRUE(NuBrisa::fandIsUserIds(5));
}

INSTANTIATE_TEST_SUITE_P(Cases, DBSeedFailure,
                         testing::Values(SeedProblem::Missing, SeedProblem::Empty,
                                         SeedProblem::NotADatabase, SeedProblem::WriteCutShort),
                         [](const auto& info) {
                             switch (info.param) {
                                 case SeedProblem::Missing:
                                     return "Missing";
                                 case SeedProblem::Empty:
                                     return "Empty";
                                 case SeedProblem::NotADatabase:
                                     return "NotADatabase";
                                 case SeedProblem::WriteCutShort:
                                     return "WriteCutShort";
                             }
                             return "";
                         });

}  // namespace
