#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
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
    // The journal of a file set aside whose file is gone from beside it (removed by hand): it
    // says nothing of the sound file here.
    {"BesideAJournalAsideWithoutItsFile",
     [](const fs::path& path) {
         storetest::writeText(path.parent_path() / "nuBrisa-damaged-20260101-000000.sqlite-journal",
                              "the journal of a file set aside");
     }},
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

// The store's user in the tests of files it may only read: one without root's power over
// permissions. As root, an unprivileged uid and gid taken on (seteuid) while the object lives;
// otherwise this process's own user, as it is.
class StoreUser {
public:
    static constexpr uid_t kUnprivileged = 65534;

    static uid_t id() { return storetest::runningAsRoot() ? kUnprivileged : ::geteuid(); }

    StoreUser() {
        if (!storetest::runningAsRoot()) return;
        switched_ = ::setegid(kUnprivileged) == 0;
        if (switched_ && ::seteuid(kUnprivileged) != 0) {
            ::setegid(0);
            switched_ = false;
        }
        taken_ = switched_;
    }
    ~StoreUser() {
        if (!switched_) return;
        ::seteuid(0);
        ::setegid(0);
    }
    StoreUser(const StoreUser&) = delete;
    StoreUser& operator=(const StoreUser&) = delete;

    // Whether the store now runs as id().
    bool taken() const { return taken_; }

private:
    bool switched_ = false;
    bool taken_ = !storetest::runningAsRoot();
};

// A sound database that the store's user may read but not write, and why.
struct ReadOnlyFile {
    const char* name;
    // Makes the database `file` in `folder` so for the store's user: nothing when done, or why
    // it cannot be shown here.
    std::function<std::optional<std::string>(const fs::path& file, const fs::path& folder,
                                             std::optional<storetest::ImmutableFile>& hold)>
        arrange;
    // What the log line gives as the reason.
    const char* reason;
};

// Gives `path` to the store's user with `mode`.
void giveToStoreUser(const fs::path& path, fs::perms mode) {
    ASSERT_EQ(::chown(path.c_str(), StoreUser::id(), static_cast<gid_t>(-1)), 0);
    fs::permissions(path, mode);
}

// Leaves `path` to root, with `mode`: another user's, unless the tests run as root.
std::optional<std::string> leaveToRoot(const fs::path& path, fs::perms mode) {
    if (!storetest::runningAsRoot()) return "only root can make a file another user's";
    fs::permissions(path, mode);
    return std::nullopt;
}

constexpr auto kReadable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
constexpr auto kReadWrite = kReadable | fs::perms::owner_write;

const ReadOnlyFile kReadOnlyFiles[] = {
    {"ModeWithoutWrite",
     [](const fs::path& file, const fs::path& folder, auto&) -> std::optional<std::string> {
         giveToStoreUser(folder, fs::perms::owner_all);
         giveToStoreUser(file, kReadable);
         return std::nullopt;
     },
     "文件的权限不许写入"},
    {"AnotherUsersFileInTheUsersFolder",
     [](const fs::path& file, const fs::path& folder, auto&) {
         giveToStoreUser(folder, fs::perms::owner_all);
         return leaveToRoot(file, kReadWrite);
     },
     "文件属于另一个用户（uid 0）"},
    // Whoever may write in a sticky folder renames only their own files in it.
    {"AnotherUsersFileInAStickyFolder",
     [](const fs::path& file, const fs::path& folder, auto&) {
         fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
         return leaveToRoot(file, kReadWrite);
     },
     "文件属于另一个用户（uid 0）"},
    {"Immutable",
     [](const fs::path& file, const fs::path& folder, auto& hold) -> std::optional<std::string> {
         giveToStoreUser(folder, fs::perms::owner_all);
         giveToStoreUser(file, kReadWrite);
         if (!hold.emplace(file).held())
             return "this file system or user cannot set the immutable attribute";
         return std::nullopt;
     },
     "文件设了不可更改属性"},
    // The file itself may be written, but no journal can be made beside it.
    {"FolderWithoutWrite",
     [](const fs::path& file, const fs::path& folder, auto&) -> std::optional<std::string> {
         giveToStoreUser(file, kReadWrite);
         giveToStoreUser(folder, fs::perms::owner_read | fs::perms::owner_exec);
         return std::nullopt;
     },
     "所在的文件夹不许改动"},
    {"ModeAndFolderWithoutWrite",
     [](const fs::path& file, const fs::path& folder, auto&) -> std::optional<std::string> {
         giveToStoreUser(file, kReadable);
         giveToStoreUser(folder, fs::perms::owner_read | fs::perms::owner_exec);
         return std::nullopt;
     },
     "文件的权限不许写入"},
};

void PrintTo(const ReadOnlyFile& file, std::ostream* out) { *out << file.name; }

class DBReadOnlyFile : public nubrisatest::StoreTest,
                       public testing::WithParamInterface<ReadOnlyFile> {
protected:
    // Cleared before the sandbox goes.
    std::optional<storetest::ImmutableFile> hold_;
};

// A sound file that only reads is the user's data all the same: read, never set aside nor
// replaced by the seed, at this start or the next; saves fail and say so.
TEST_P(DBReadOnlyFile, IsReadAsItIsAndNeverSetAside) {
    ASSERT_TRUE(insertUser(5, "13800000005"));
    ASSERT_TRUE(insertLink(5));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    const fs::path folder = path.parent_path();
    // The store's user must reach the documents folder.
    for (const fs::path& above : {sandbox_.path().parent_path(), sandbox_.path()})
        fs::permissions(above, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    std::optional<std::string> cannot;
    ASSERT_NO_FATAL_FAILURE(cannot = GetParam().arrange(path, folder, hold_));
    if (cannot) GTEST_SKIP() << *cannot;
    const std::string stored = storetest::readText(path);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        StoreUser user;
        if (!user.taken()) GTEST_SKIP() << "cannot take on an unprivileged user";
        kit::LogCapture log;
        EXPECT_TRUE(userIsStored(5, "13800000005")) << "the saved log-in is read";
        EXPECT_TRUE(NuBrisa::fandIsUserIds(5)) << "and the user's vehicles";
        EXPECT_TRUE(log.contains("数据库文件只能读，不能写（")) << "the log line says so";
        EXPECT_TRUE(log.contains(GetParam().reason)) << "and why";
        EXPECT_FALSE(log.contains("损坏"));
        EXPECT_FALSE(log.contains("复制文件到docment"));
        EXPECT_TRUE(log.contains("打开数据库"));

        log.clear();
        EXPECT_FALSE(insertUser(6, "13800000006")) << "a save fails";
        EXPECT_TRUE(log.contains("数据添加失败"));
        EXPECT_FALSE(userIsStored(6, "13800000006"));
        DB::closeDb();
    }

    EXPECT_TRUE(storetest::readText(path) == stored) << "the file is as it was";
    EXPECT_TRUE(setAside(folder).empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no journal, copy or file aside beside it";
}

INSTANTIATE_TEST_SUITE_P(Cases, DBReadOnlyFile, testing::ValuesIn(kReadOnlyFiles),
                         [](const auto& info) { return std::string(info.param.name); });

std::string bigEndian32(std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::uint32_t pageSizeOf(const std::string& database) {
    return static_cast<unsigned char>(database[16]) << 8 | static_cast<unsigned char>(database[17]);
}

// The rollback journal that a transaction on `database` leaves when it is cut short after
// changing its first `pages` pages: played back, it writes those pages as `database` holds
// them and cuts the file to the size of `database`.
std::string hotJournal(const std::string& database, std::uint32_t pages) {
    const std::uint32_t pageSize = pageSizeOf(database);
    const auto pagesBefore = static_cast<std::uint32_t>(database.size() / pageSize);
    // The header (one 512-byte sector): magic, page records, checksum nonce, pages before,
    // sector size, page size.
    std::string journal = std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + bigEndian32(pages) +
                          bigEndian32(0) + bigEndian32(pagesBefore) + bigEndian32(512) +
                          bigEndian32(pageSize);
    journal.resize(512, '\0');
    for (std::uint32_t page = 1; page <= pages; ++page) {
        const std::string content = database.substr((page - 1) * pageSize, pageSize);
        std::uint32_t checksum = 0;
        for (auto i = static_cast<std::ptrdiff_t>(pageSize) - 200; i > 0; i -= 200)
            checksum += static_cast<unsigned char>(content[static_cast<std::size_t>(i)]);
        journal += bigEndian32(page) + content + bigEndian32(checksum);
    }
    return journal;
}

// A file whose header counts more pages than it holds, beside the journal of the transaction
// that was growing it (a crash, or another process in the middle of a write): SQLite plays the
// journal back and the database is whole. It is no damaged file to set aside.
TEST_F(DBOpen, AFileWithAHotJournalIsRolledBackNotSetAside) {
    ASSERT_TRUE(insertLinksOfManyUsers());
    DB::closeDb();
    const fs::path path = DB::databasePath();
    const std::string original = storetest::readText(path);
    ASSERT_GE(pageSizeOf(original), 512u);
    const auto pages = static_cast<std::uint32_t>(original.size() / pageSizeOf(original));
    // The transaction had written the first page, counting three pages more, and no other.
    std::string content = original;
    content.replace(28, 4, bigEndian32(pages + 3));
    storetest::writeText(path, content);
    storetest::writeText(path.string() + "-journal", hotJournal(original, 1));

    EXPECT_TRUE(NuBrisa::fandIsUserIds(400)) << "the stored users are still there";
    EXPECT_TRUE(insertLink(1000));
    EXPECT_TRUE(setAside(path.parent_path()).empty());
}

// The journal and write-ahead log of a database that holds the user 5, as a crash would leave
// them: each, played into a copy of the seed, would make the copy hold the user.
struct Leftovers {
    std::string journal;
    std::string wal;
};

Leftovers leftoversWithUser5() {
    Leftovers made;
    EXPECT_TRUE(insertUser(5, "13800000005"));
    DB::closeDb();
    const fs::path path = DB::databasePath();
    const std::string database = storetest::readText(path);
    made.journal = hotJournal(
        database, static_cast<std::uint32_t>(database.size() / pageSizeOf(database)));
    // The same user in a log that was never written back into its database.
    execOnFile(path, "DELETE FROM sys_user; PRAGMA journal_mode=WAL");
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    EXPECT_EQ(sqlite3_exec(db,
                           "INSERT INTO sys_user(user_id, login_name) VALUES(5, '13800000005')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(db);
    made.wal = storetest::readText(path.string() + "-wal");
    EXPECT_FALSE(made.wal.empty());
    for (const char* name : {"", "-wal", "-shm"}) fs::remove(path.string() + name);
    return made;
}

// A set-aside made long ago, whose name a leftover may carry.
constexpr const char* kEarlierAside = "nuBrisa-damaged-20260101-000000.sqlite";
constexpr const char* kDamagedText = "not a database";

// What a crash or a set-aside cut short can leave of a database and its journal or log.
struct LeftoverJournal {
    const char* name;
    // Lays it out in `folder`, the documents folder, with the leftover `bytes` that must never
    // reach the store.
    std::function<void(const fs::path& folder, const std::string& bytes)> layOut;
    const char* suffix;
    // Whether a damaged file is there too, and whether it ends aside beside the leftover, under
    // the same name.
    bool damaged;
    bool withItsFile;
};

const LeftoverJournal kLeftoverJournals[] = {
    {"OrphanJournal",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / "nuBrisa.sqlite-journal", bytes);
     },
     "-journal", false, false},
    {"OrphanWriteAheadLog",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / "nuBrisa.sqlite-wal", bytes);
     },
     "-wal", false, false},
    // The damaged file moved and its journal not yet.
    {"KilledAfterMovingTheFile",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / kEarlierAside, kDamagedText);
         storetest::writeText(folder / "nuBrisa.sqlite-journal", bytes);
     },
     "-journal", true, false},
    // The damaged file's journal moved and the file not yet.
    {"KilledAfterMovingTheJournal",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / "nuBrisa.sqlite", kDamagedText);
         storetest::writeText(folder / (kEarlierAside + std::string("-journal")), bytes);
     },
     "-journal", true, true},
    {"DamagedFileWithItsJournal",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / "nuBrisa.sqlite", kDamagedText);
         storetest::writeText(folder / "nuBrisa.sqlite-journal", bytes);
     },
     "-journal", true, true},
    {"DamagedFileWithItsWriteAheadLog",
     [](const fs::path& folder, const std::string& bytes) {
         storetest::writeText(folder / "nuBrisa.sqlite", kDamagedText);
         storetest::writeText(folder / "nuBrisa.sqlite-wal", bytes);
     },
     "-wal", true, true},
};

void PrintTo(const LeftoverJournal& leftover, std::ostream* out) { *out << leftover.name; }

class DBLeftoverJournal : public nubrisatest::StoreTest,
                          public testing::WithParamInterface<LeftoverJournal> {};

// The files in `folder` that hold `bytes`.
std::vector<fs::path> holding(const fs::path& folder, const std::string& bytes) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file() && storetest::readText(entry.path()) == bytes)
            found.push_back(entry.path());
    }
    return found;
}

TEST_P(DBLeftoverJournal, IsSetAsideNeverPlayedIntoTheSeed) {
    const Leftovers leftovers = leftoversWithUser5();
    const std::string suffix = GetParam().suffix;
    const std::string& bytes = suffix == "-wal" ? leftovers.wal : leftovers.journal;
    const fs::path path = DB::databasePath();
    const fs::path folder = path.parent_path();
    ASSERT_FALSE(fs::exists(path));
    GetParam().layOut(folder, bytes);

    {
        kit::LogCapture log;
        EXPECT_TRUE(insertUser(1000, "13800001000")) << "the fresh store takes saves";
        EXPECT_TRUE(log.contains("复制文件到docment"));
    }
    EXPECT_FALSE(userIsStored(5, "13800000005")) << "the leftover's rows never reach the store";
    DB::closeDb();
    EXPECT_FALSE(fs::exists(path.string() + "-journal"));
    EXPECT_FALSE(fs::exists(path.string() + "-wal"));

    // The leftover is kept aside, neither played nor removed.
    const auto kept = holding(folder, bytes);
    ASSERT_EQ(kept.size(), 1u);
    const std::string name = kept[0].filename().string();
    EXPECT_TRUE(name.starts_with("nuBrisa-")) << name;
    EXPECT_TRUE(name.ends_with(".sqlite" + suffix)) << name;
    if (GetParam().withItsFile) {
        const fs::path file = folder / name.substr(0, name.size() - suffix.size());
        EXPECT_EQ(storetest::readText(file), kDamagedText) << "the file goes with its journal";
    }
    EXPECT_EQ(holding(folder, kDamagedText).size(), GetParam().damaged ? 1u : 0u)
        << "a damaged file is kept as it was";

    // The next launch uses the fresh file as it is.
    kit::LogCapture log;
    EXPECT_TRUE(userIsStored(1000, "13800001000"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"打开数据库"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DBLeftoverJournal, testing::ValuesIn(kLeftoverJournals),
                         [](const auto& info) { return std::string(info.param.name); });

// A journal without its database that cannot be moved: no seed is copied beside it.
TEST_F(DBOpen, AnOrphanJournalThatCannotBeMovedStopsTheCopy) {
    const Leftovers leftovers = leftoversWithUser5();
    const fs::path path = DB::databasePath();
    const fs::path journal = path.string() + "-journal";
    storetest::writeText(journal, leftovers.journal);
    storetest::ImmutableFile hold(journal);
    if (!hold.held()) GTEST_SKIP() << "this file system or user cannot set the immutable attribute";

    kit::LogCapture log;
    EXPECT_EQ(DB::openDb(), nullptr);
    EXPECT_TRUE(log.contains("无法移开"));
    EXPECT_FALSE(log.contains("复制文件到docment"));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(storetest::readText(journal), leftovers.journal);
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
