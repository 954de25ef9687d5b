#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// Links of the users 1 to 400, in one transaction: a database file of several pages.
bool insertLinksOfManyUsers() {
    return DB::transaction([] {
        for (int user = 1; user <= 400; ++user) {
            if (!insertLink(user)) return false;
        }
        return true;
    });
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
enum class SeedProblem { Missing, Empty, NotADatabase, WriteCutShort, WithoutTheTables };

const char* nameOf(SeedProblem problem) {
    switch (problem) {
        case SeedProblem::Missing:
            return "Missing";
        case SeedProblem::Empty:
            return "Empty";
        case SeedProblem::NotADatabase:
            return "NotADatabase";
        case SeedProblem::WriteCutShort:
            return "WriteCutShort";
        case SeedProblem::WithoutTheTables:
            return "WithoutTheTables";
    }
    return "";
}

void PrintTo(SeedProblem problem, std::ostream* out) { *out << nameOf(problem); }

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
        case SeedProblem::WithoutTheTables: {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((package_ / "nuBrisa.sqlite").c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "create table unrelated(x)", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
            break;
        }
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
                                         SeedProblem::NotADatabase, SeedProblem::WriteCutShort,
                                         SeedProblem::WithoutTheTables),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// What a crash, a full disk or a stranger can leave in place of the database file.
enum class DamagedFile { Empty, Garbage, Truncated, GarbageAfterTheHeader, Folder };

const char* nameOf(DamagedFile file) {
    switch (file) {
        case DamagedFile::Empty:
            return "Empty";
        case DamagedFile::Garbage:
            return "Garbage";
        case DamagedFile::Truncated:
            return "Truncated";
        case DamagedFile::GarbageAfterTheHeader:
            return "GarbageAfterTheHeader";
        case DamagedFile::Folder:
            return "Folder";
    }
    return "";
}

void PrintTo(DamagedFile file, std::ostream* out) { *out << nameOf(file); }

class DBDamagedFile : public nubrisatest::StoreTest,
                      public testing::WithParamInterface<DamagedFile> {};

std::vector<fs::path> setAside(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("nuBrisa-damaged-") && name.ends_with(".sqlite"))
            found.push_back(entry.path());
    }
    return found;
}

TEST_P(DBDamagedFile, IsSetAsideWithItsDateAndTheSeedCopiedAgain) {
    // A database of several pages, with a user's link in it.
    ASSERT_TRUE(insertLinksOfManyUsers());
    DB::closeDb();
    const fs::path path = DB::databasePath();
    ASSERT_GT(fs::file_size(path), 8192u);
    switch (GetParam()) {
        case DamagedFile::Empty:
            storetest::writeText(path, "");
            break;
        case DamagedFile::Garbage:
            storetest::writeText(path, std::string(5000, '\x5a'));
            break;
        case DamagedFile::Truncated:
            fs::resize_file(path, fs::file_size(path) / 2);
            break;
        case DamagedFile::GarbageAfterTheHeader: {
            std::string content = storetest::readText(path);
            for (std::size_t i = 100; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
            storetest::writeText(path, content);
            break;
        }
        case DamagedFile::Folder:
            fs::remove(path);
            fs::create_directory(path);
            break;
    }
    const bool folder = GetParam() == DamagedFile::Folder;
    const std::string damaged = folder ? "" : storetest::readText(path);

    {
        kit::LogCapture log;
        EXPECT_TRUE(insertLink(1000)) << "a log-in's save works again";
        EXPECT_TRUE(log.contains("数据库文件已损坏，已移到 nuBrisa-damaged-"));
        EXPECT_TRUE(log.contains("复制文件到docment"));
    }
    EXPECT_TRUE(NuBrisa::fandIsUserIds(1000));
    EXPECT_FALSE(NuBrisa::fandIsUserIds(1)) << "the store starts again from the seed";

    // The damaged file is kept under a dated name, as it was.
    const auto aside = setAside(path.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::is_directory(aside[0]), folder);
    if (!folder) {
        EXPECT_EQ(storetest::readText(aside[0]), damaged);
    }

    // The next launch uses the new file as it is.
    DB::closeDb();
    kit::LogCapture log;
    EXPECT_TRUE(NuBrisa::fandIsUserIds(1000));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"打开数据库"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DBDamagedFile,
                         testing::Values(DamagedFile::Empty, DamagedFile::Garbage,
                                         DamagedFile::Truncated, DamagedFile::GarbageAfterTheHeader,
                                         DamagedFile::Folder),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// A log-in as the log-in screen stores it: the user's row, found again by name at the next start.
bool insertUser(std::int32_t id, const std::string& name) {
    return NuBrisa::
        insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            id, name, "e10adc3949ba59abbe56e057f20f883e", "nick", "", "", "", "", "", "", "", "",
            name, "", "", "", "");
}

bool userIsStored(std::int32_t id, const std::string& name) {
    const auto row = NuBrisa::fandloginName(name);
    return row && row->user_id == id;
}

// Runs SQL on the database file itself, with no store in between.
void execOnFile(const fs::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close_v2(db);
}

// The sys_user columns, for fixtures that rebuild the table.
constexpr const char* kUserColumns =
    "user_id,login_name,password,nickname,create_time,last_change_pwd_time,last_login_time,"
    "real_name,signature,photo_icon_url,birthday,sex,phone_number,car_type,country,city,district";

// Files that SQLite opens, or that stand in the database's place, but that the store can never
// use: each is set aside with the reason logged, and the seed copied so that saves work again.
struct UnusableFile {
    const char* name;
    // Turns the healthy database at the path into the unusable one.
    std::function<void(const fs::path&)> spoil;
    // What the log line gives as the reason.
    const char* reason;
};

void changeByte(const fs::path& path, std::size_t at, char value) {
    std::string content = storetest::readText(path);
    ASSERT_GT(content.size(), at);
    ASSERT_NE(content[at], value);
    content[at] = value;
    storetest::writeText(path, content);
}

const UnusableFile kUnusableFiles[] = {
    // The schema format number (4) made one SQLite does not know: every statement fails.
    {"SchemaFormatByte47", [](const fs::path& path) { changeByte(path, 47, '\x44'); },
     "unsupported file format"},
    // A write version SQLite does not know: it opens the file read-only, every save fails.
    {"WriteVersionByte18", [](const fs::path& path) { changeByte(path, 18, '\x41'); },
     "只能只读打开"},
    // One byte of the schema text: sys_user's first column is "user_ix", "user_id" is gone.
    {"SchemaTextByte",
     [](const fs::path& path) {
         const std::string content = storetest::readText(path);
         const std::size_t table = content.find("CREATE TABLE sys_user");
         ASSERT_NE(table, std::string::npos);
         const std::size_t column = content.find("user_id", table);
         ASSERT_NE(column, std::string::npos);
         changeByte(path, column + 6, 'x');
     },
     "表 sys_user 的第 0 列应为 user_id，却是 user_ix"},
    {"UserTableDropped",
     [](const fs::path& path) { execOnFile(path, "DROP TABLE sys_user"); },
     "no such table: sys_user"},
    // A view of the same columns reads like the table, but takes no insert.
    {"UserTableReplacedByAView",
     [](const fs::path& path) {
         execOnFile(path, std::string("ALTER TABLE sys_user RENAME TO kept_users;"
                                      "CREATE VIEW sys_user AS SELECT ") +
                              kUserColumns + " FROM kept_users");
     },
     "cannot modify sys_user because it is a view"},
    {"UserTableReplacedByAnotherTable",
     [](const fs::path& path) {
         execOnFile(path, "DROP TABLE sys_user; CREATE TABLE sys_user(id INTEGER, name TEXT)");
     },
     "表 sys_user 的第 0 列应为 user_id，却是 id"},
    // The finders read the columns by position: in another order they would read wrong fields.
    {"DeviceColumnsInAnotherOrder",
     [](const fs::path& path) {
         execOnFile(path,
                    "DROP TABLE sys_device; CREATE TABLE sys_device(deviceId, beginTime, cardType,"
                    " deviceMac, deviceModel, deviceName, deviceSn, endTime, finishTime, message,"
                    " rechargeId, startTime, status, tips, totalCount, usedCount, people_number,"
                    " device_mode)");
     },
     "表 sys_device 的第 0 列应为 beginTime，却是 deviceId"},
    {"Socket",
     [](const fs::path& path) {
         fs::remove(path);
         ASSERT_EQ(::mknod(path.c_str(), S_IFSOCK | 0600, 0), 0);
     },
     "套接字"},
    {"Fifo",
     [](const fs::path& path) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
     },
     "管道"},
};

void PrintTo(const UnusableFile& file, std::ostream* out) { *out << file.name; }

class DBUnusableFile : public nubrisatest::StoreTest,
                       public testing::WithParamInterface<UnusableFile> {};

TEST_P(DBUnusableFile, IsSetAsideWithTheReasonAndTheSeedCopiedSoThatSavesWork) {
    ASSERT_TRUE(insertUser(5, "13800000005"));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    ASSERT_NO_FATAL_FAILURE(GetParam().spoil(path));
    const fs::file_type type = fs::symlink_status(path).type();
    const bool regular = type == fs::file_type::regular;
    const std::string spoilt = regular ? storetest::readText(path) : "";

    {
        kit::LogCapture log;
        EXPECT_TRUE(insertUser(1000, "13800001000"));
        EXPECT_TRUE(log.contains("数据库文件已损坏，已移到 nuBrisa-damaged-"));
        EXPECT_TRUE(log.contains(GetParam().reason)) << "the log line says why";
        EXPECT_TRUE(log.contains("复制文件到docment"));
    }
    EXPECT_FALSE(userIsStored(5, "13800000005")) << "the store starts again from the seed";

    // The spoilt file is kept as it was.
    const auto aside = setAside(path.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(fs::symlink_status(aside[0]).type(), type);
    if (regular) {
        EXPECT_EQ(storetest::readText(aside[0]), spoilt);
    }

    // The log-in was saved: the next launch finds it, in the file it keeps.
    DB::closeDb();
    kit::LogCapture log;
    EXPECT_TRUE(userIsStored(1000, "13800001000"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"打开数据库"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DBUnusableFile, testing::ValuesIn(kUnusableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Databases the store can use as they are, though not byte for byte the seed: never set aside.
struct UsableFile {
    const char* name;
    std::function<void(const fs::path&)> change;
};

const UsableFile kUsableFiles[] = {
    {"TheSeedWithAUser", [](const fs::path&) {}},
    {"AnExtraTableAndIndex",
     [](const fs::path& path) {
         execOnFile(path, "CREATE TABLE notes(text TEXT); INSERT INTO notes VALUES('kept');"
                          "CREATE INDEX sys_user_by_name ON sys_user(login_name)");
     }},
    // Columns after the store's own: its finders read the first ones by position as before.
    {"ExtraColumnsAtTheEnd",
     [](const fs::path& path) {
         execOnFile(path, "ALTER TABLE sys_user ADD COLUMN email TEXT;"
                          "ALTER TABLE sys_device_user_rela ADD COLUMN note TEXT DEFAULT 'x'");
     }},
    // The columns of an earlier layout without declared types, names in another case, and a key.
    {"AnotherDeclarationOfTheSameColumns",
     [](const fs::path& path) {
         execOnFile(path,
                    "ALTER TABLE sys_user RENAME TO old_users;"
                    "CREATE TABLE sys_user(USER_ID INTEGER PRIMARY KEY, login_name, password,"
                    " nickname, create_time, last_change_pwd_time, last_login_time, real_name,"
                    " signature, photo_icon_url, birthday, sex, phone_number, car_type, country,"
                    " city, district);"
                    "INSERT INTO sys_user SELECT * FROM old_users; DROP TABLE old_users");
     }},
    {"WriteAheadLog", [](const fs::path& path) { execOnFile(path, "PRAGMA journal_mode=WAL"); }},
};

void PrintTo(const UsableFile& file, std::ostream* out) { *out << file.name; }

class DBUsableFile : public nubrisatest::StoreTest,
                     public testing::WithParamInterface<UsableFile> {};

TEST_P(DBUsableFile, IsKeptWithItsData) {
    ASSERT_TRUE(insertUser(5, "13800000005"));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    ASSERT_NO_FATAL_FAILURE(GetParam().change(path));

    kit::LogCapture log;
    EXPECT_TRUE(userIsStored(5, "13800000005"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"打开数据库"});
    EXPECT_TRUE(insertUser(6, "13800000006"));
    EXPECT_TRUE(setAside(path.parent_path()).empty());

    DB::closeDb();
    EXPECT_TRUE(userIsStored(5, "13800000005"));
    EXPECT_TRUE(userIsStored(6, "13800000006"));
    EXPECT_TRUE(setAside(path.parent_path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DBUsableFile, testing::ValuesIn(kUsableFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that opens only for reading cannot take a save, but what it holds (the saved log-in)
// is still read when it cannot be moved aside.
TEST_F(DBOpen, AFileThatOnlyReadsIsKeptWhenItCannotBeMovedAside) {
    if (storetest::runningAsRoot()) GTEST_SKIP() << "root writes into read-only files and folders";
    ASSERT_TRUE(insertUser(5, "13800000005"));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    fs::permissions(path, fs::perms::owner_read);
    fs::permissions(path.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);

    kit::LogCapture log;
    EXPECT_TRUE(userIsStored(5, "13800000005"));
    EXPECT_TRUE(log.contains("只能只读打开，存不进任何数据，又无法移开"));
    DB::closeDb();
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(setAside(path.parent_path()).empty());
}

TEST_F(DBOpen, TheJournalOfADamagedFileGoesAsideWithIt) {
    ASSERT_TRUE(insertLink(5));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    storetest::writeText(path, "not a database");
    storetest::writeText(path.string() + "-journal", "the damaged file's journal");

    ASSERT_TRUE(insertLink(6));
    EXPECT_FALSE(NuBrisa::fandIsUserIds(5));
    EXPECT_FALSE(fs::exists(path.string() + "-journal") &&
                 storetest::readText(path.string() + "-journal") == "the damaged file's journal");
    const auto aside = setAside(path.parent_path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(storetest::readText(aside[0].string() + "-journal"), "the damaged file's journal");
}

// A file whose header counts more pages than it holds, beside the journal of the transaction
// that was growing it (a crash, or another process in the middle of a write): SQLite plays the
// journal back and the database is whole. It is no damaged file to set aside.
TEST_F(DBOpen, AFileWithAHotJournalIsRolledBackNotSetAside) {
    ASSERT_TRUE(insertLinksOfManyUsers());
    DB::closeDb();
    const fs::path path = DB::databasePath();
    std::string content = storetest::readText(path);
    const auto byteAt = [&](std::size_t at) { return static_cast<unsigned char>(content[at]); };
    const std::uint32_t pageSize = byteAt(16) << 8 | byteAt(17);
    ASSERT_GE(pageSize, 512u);
    const auto pages = static_cast<std::uint32_t>(content.size() / pageSize);
    const std::string firstPage = content.substr(0, pageSize);
    const auto bigEndian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    // The transaction had written the first page, counting three pages more, and no other.
    content.replace(28, 4, bigEndian(pages + 3));
    storetest::writeText(path, content);
    // Its journal: the header (one 512-byte sector), then the first page as it was.
    std::string journal = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + bigEndian(1) +
                          bigEndian(0) + bigEndian(pages) + bigEndian(512) + bigEndian(pageSize);
    journal.resize(512, '\0');
    std::uint32_t checksum = 0;
    for (auto i = static_cast<std::ptrdiff_t>(pageSize) - 200; i > 0; i -= 200)
        checksum += static_cast<unsigned char>(firstPage[static_cast<std::size_t>(i)]);
    journal += bigEndian(1) + firstPage + bigEndian(checksum);
    storetest::writeText(path.string() + "-journal", journal);

    EXPECT_TRUE(NuBrisa::fandIsUserIds(400)) << "the stored users are still there";
    EXPECT_TRUE(insertLink(1000));
    EXPECT_TRUE(setAside(path.parent_path()).empty());
}

TEST_F(DBOpen, TwoDamagedFilesInOneSecondAreBothKept) {
    ASSERT_TRUE(insertLink(5));
    for (int round = 0; round < 2; ++round) {
        DB::closeDb();
        storetest::writeText(DB::databasePath(), "not a database " + std::to_string(round));
        ASSERT_TRUE(insertLink(6));
    }
    const auto aside = setAside(DB::databasePath().parent_path());
    ASSERT_EQ(aside.size(), 2u);
    EXPECT_NE(storetest::readText(aside[0]), storetest::readText(aside[1]));
}

}  // namespace
