#include "app/store/DB.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>

#include "kit/core/Log.h"
#include "kit/store/Bundle.h"
#include "kit/store/Files.h"
#include "kit/store/Folders.h"

namespace {

constexpr const char* kFileName = "nuBrisa.sqlite";
// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteHeader[] = "SQLite format 3";

// Lookups by these columns run once per record of a vehicle list; without an index each is a
// scan of the whole table. The links' index leads with the device, so that a user's links are
// still listed in the order they were added.
constexpr const char* kIndexes =
    "CREATE INDEX IF NOT EXISTS sys_device_by_id ON sys_device(deviceId);"
    "CREATE INDEX IF NOT EXISTS sys_device_user_rela_by_device ON "
    "sys_device_user_rela(device_id, user_id);";

struct Connection {
    std::mutex mutex;
    sqlite3* handle = nullptr;
    // The connection of the transaction under way (DB::transaction), used as it is until the
    // transaction ends: finding the data folder again for each statement would cost more than
    // the statement.
    sqlite3* transactionHandle = nullptr;
    // The statements prepared on `handle`, by their SQL text.
    std::unordered_map<std::string, sqlite3_stmt*> statements;
    // The data folder the connection's file is in; its folders were made when it opened.
    std::filesystem::path dataFolder;
    const kit::Bundle* seedBundle = nullptr;
};

Connection& connection() {
    static Connection state;
    return state;
}

void closeLocked(Connection& state) {
    for (auto& [sql, statement] : state.statements) sqlite3_finalize(statement);
    state.statements.clear();
    if (state.handle) sqlite3_close_v2(state.handle);
    state.handle = nullptr;
    state.transactionHandle = nullptr;
    state.dataFolder.clear();
}

// Puts the seed database at `path`. A missing or damaged seed, or a failed write, is logged
// and leaves no file at `path`, so the next open copies again.
bool copySeed(const kit::Bundle& bundle, const std::filesystem::path& path) {
    auto seed = bundle.pathForResource("nuBrisa", "sqlite");
    if (!seed) {
        kit::log("数据库复制失败：应用包中没有种子数据库 nuBrisa.sqlite，下次打开时再复制");
        return false;
    }
    std::error_code error;
    auto bytes = kit::Files::readAll(*seed, error);
    if (!bytes) {
        kit::logf("数据库复制失败：种子数据库读不出来 (%s)，下次打开时再复制",
                  error.message().c_str());
        return false;
    }
    if (bytes->size() < sizeof kSqliteHeader ||
        std::memcmp(bytes->data(), kSqliteHeader, sizeof kSqliteHeader) != 0) {
        kit::log("数据库复制失败：种子数据库不是 SQLite 文件，下次打开时再复制");
        return false;
    }
    if (!kit::Files::writeAtomically(
            path, *bytes, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            error)) {
        kit::logf("数据库复制失败：%s，下次打开时再复制", error.message().c_str());
        return false;
    }
    return true;
}

// The header fields read by notADatabase, at their offsets in the file's first 100 bytes.
constexpr std::size_t kHeaderSize = 100;

std::uint32_t bigEndian(const unsigned char* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// Why `path` cannot be an SQLite database as far as its kind and header tell, or nullopt when
// it can: a regular file with the header's text, a valid page size, and at least one page. A
// folder, FIFO, socket or device in its place is no database; the open does not block, so that
// a FIFO is answered at once.
std::optional<std::string> notADatabase(const std::filesystem::path& path) {
    struct stat kind {};
    // Gone, or not reachable here: SQLite's own open tells which.
    if (::stat(path.c_str(), &kind) != 0) return std::nullopt;
    if (!S_ISREG(kind.st_mode)) {
        return std::string("不是普通文件（") +
               (S_ISDIR(kind.st_mode)    ? "文件夹"
                : S_ISFIFO(kind.st_mode) ? "管道"
                : S_ISSOCK(kind.st_mode) ? "套接字"
                                         : "设备") +
               "）";
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::array<unsigned char, kHeaderSize> header{};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const bool read = regular && ::pread(fd, header.data(), header.size(), 0) ==
                                     static_cast<ssize_t>(header.size());
    ::close(fd);
    // Replaced by something else between the two looks.
    if (!regular) return std::string("不是普通文件");
    if (!read || std::memcmp(header.data(), kSqliteHeader, sizeof kSqliteHeader) != 0)
        return std::string("文件头不是 SQLite 数据库的");
    std::uint32_t pageSize = bigEndian(&header[16], 2);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return std::string("文件头的页大小无效");
    // A file shorter than its header's page count is not judged here: it may be in the middle
    // of a write (another process's, under its lock) or beside the journal that puts it right.
    // SQLite's own check, after its journal and under its lock, finds one that was cut short.
    if (static_cast<std::uint64_t>(info.st_size) < pageSize) return std::string("比一页还短");
    return std::nullopt;
}

// The tables and columns that the store's statements (NuBrisa) use: each table's columns in
// the order the finders read them with "select *", by position. This is the layout of the seed
// database (resources/schema.sql). A file may have more: tables, indexes, and columns after
// these, which no statement sees.
constexpr const char* kUserColumns[] = {
    "user_id",   "login_name", "password",        "nickname",         "create_time",
    "last_change_pwd_time",    "last_login_time", "real_name",        "signature",
    "photo_icon_url",          "birthday",        "sex",              "phone_number",
    "car_type",  "country",    "city",            "district"};
constexpr const char* kDeviceColumns[] = {
    "beginTime", "cardType",   "deviceId",  "deviceMac", "deviceModel",   "deviceName",
    "deviceSn",  "endTime",    "finishTime", "message",  "rechargeId",    "startTime",
    "status",    "tips",       "totalCount", "usedCount", "people_number", "device_mode"};
constexpr const char* kLinkColumns[] = {"user_id", "device_id", "create_time"};

struct TableLayout {
    const char* name;
    std::span<const char* const> columns;
};
constexpr TableLayout kTables[] = {{"sys_user", kUserColumns},
                                   {"sys_device", kDeviceColumns},
                                   {"sys_device_user_rela", kLinkColumns}};

// Whether SQLite's `result` says that the file itself is wrong (damaged, of a format this
// SQLite cannot use, or without what a statement names), as opposed to an error of the moment
// (busy, locked, out of memory, a read error), which is no reason to set a file aside.
bool isDamage(int result) {
    switch (result & 0xff) {
        case SQLITE_ERROR:
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
            return true;
        default:
            return false;
    }
}

bool sameName(const char* a, const char* b) { return sqlite3_stricmp(a, b) == 0; }

// The outcome of looking at an open database.
struct Verdict {
    // Why the store cannot use the file; nullopt when it can, or when an error of the moment
    // kept the look from telling.
    std::optional<std::string> damage;
    // The file opened only for reading: SQLite cannot write this format, or the file or its
    // folder refuses writes. Every save would fail, though what is stored can still be read.
    bool readOnly = false;
};

// Prepares `sql` on `handle`: the statement (finalized by the caller), or nullptr with `damage`
// set to "<what>：<SQLite's message>" when the failure says the file is wrong.
sqlite3_stmt* prepareForCheck(sqlite3* handle, const std::string& sql, const std::string& what,
                              std::optional<std::string>& damage) {
    sqlite3_stmt* statement = nullptr;
    const int result = sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr);
    if (result == SQLITE_OK && statement) return statement;
    sqlite3_finalize(statement);
    if (isDamage(result)) damage = what + "：" + sqlite3_errmsg(handle);
    return nullptr;
}

// Whether the store can read and write the open database: SQLite finds it sound, and every
// table of kTables is a table with its columns where the finders read them and can take the
// store's inserts. Nothing is written: the inserts are prepared, not run.
Verdict check(sqlite3* handle) {
    Verdict verdict;
    std::optional<std::string>& damage = verdict.damage;
    sqlite3_stmt* statement =
        prepareForCheck(handle, "PRAGMA quick_check(1)", "完整性检查失败", damage);
    if (!statement) return verdict;
    int result = sqlite3_step(statement);
    if (result == SQLITE_ROW) {
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (!answer || std::strcmp(answer, "ok") != 0)
            damage = std::string("完整性检查失败：") + (answer ? answer : "");
    } else if (isDamage(result)) {
        damage = std::string("完整性检查失败：") + sqlite3_errmsg(handle);
    }
    sqlite3_finalize(statement);
    if (damage || result != SQLITE_ROW) return verdict;

    for (const TableLayout& table : kTables) {
        const std::string name = table.name;
        statement = prepareForCheck(handle, "select * from \"" + name + "\"",
                                    "表 " + name + " 读不出来", damage);
        if (!statement) return verdict;
        const int count = sqlite3_column_count(statement);
        for (int i = 0; i < static_cast<int>(table.columns.size()) && !damage; ++i) {
            const char* found = i < count ? sqlite3_column_name(statement, i) : nullptr;
            if (!found || !sameName(found, table.columns[static_cast<std::size_t>(i)])) {
                damage = "表 " + name + " 的第 " + std::to_string(i) + " 列应为 " +
                         table.columns[static_cast<std::size_t>(i)] + "，却是 " +
                         (found ? found : "（没有）");
            }
        }
        sqlite3_finalize(statement);
        if (damage) return verdict;

        std::string columns, values;
        for (const char* column : table.columns) {
            columns += (columns.empty() ? "\"" : ",\"") + std::string(column) + "\"";
            values += values.empty() ? "?" : ",?";
        }
        statement = prepareForCheck(
            handle, "insert into \"" + name + "\"(" + columns + ") values(" + values + ")",
            "表 " + name + " 写不进去", damage);
        const bool prepared = statement != nullptr;
        sqlite3_finalize(statement);
        if (!prepared) return verdict;
    }
    // Known once the file has been read, as it has by now.
    verdict.readOnly = sqlite3_db_readonly(handle, "main") == 1;
    return verdict;
}

// Whether setAside can move `path`: its folder takes changes.
bool canSetAside(const std::filesystem::path& path) {
    return ::access(path.parent_path().c_str(), W_OK | X_OK) == 0;
}

// Moves the unusable database at `path` aside, with its journal when there is one, under a name
// with the date: "nuBrisa-damaged-<date>[-n].sqlite", so that it is kept for whoever wants to
// look at it and the next open copies the seed in its place. `reason` says what is wrong with
// it, in the log line. False (logged) when it cannot be moved.
bool setAside(const std::filesystem::path& path, const std::string& reason) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    const std::filesystem::path folder = path.parent_path();
    std::filesystem::path aside;
    for (int attempt = 1;; ++attempt) {
        std::string name = std::string("nuBrisa-damaged-") + date;
        if (attempt > 1) name += "-" + std::to_string(attempt);
        aside = folder / (name + ".sqlite");
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error))) break;
        if (attempt == 1000) {
            kit::logf("数据库文件已损坏（%s），但无法移开：已有太多同一时刻移开的文件",
                      reason.c_str());
            return false;
        }
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        kit::logf("数据库文件已损坏（%s），但无法移开：%s", reason.c_str(), std::strerror(errno));
        return false;
    }
    // A journal left by the damaged file must not be played back into the fresh copy.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string journal = path.string() + suffix;
        if (::access(journal.c_str(), F_OK) == 0 &&
            ::rename(journal.c_str(), (aside.string() + suffix).c_str()) != 0)
            ::unlink(journal.c_str());
    }
    kit::logf("数据库文件已损坏，已移到 %s，重新复制种子数据库。原因：%s", aside.filename().c_str(),
              reason.c_str());
    return true;
}

}  // namespace

std::filesystem::path DB::databasePath() { return kit::Folders::documentsFolder() / kFileName; }

sqlite3* DB::openDb() {
    Connection& state = connection();
    std::lock_guard lock(state.mutex);
    // Making the folders again at each call would cost more than most statements: while the
    // data folder stays where it was, the open connection is the answer.
    std::filesystem::path dataFolder = kit::Folders::dataFolderLocation();
    if (state.handle) {
        if (state.dataFolder == dataFolder) return state.handle;
        // The data folder has moved since the file was opened; that file is not ours any more.
        closeLocked(state);
    }
    std::filesystem::path path = databasePath();

    // A file the store cannot use (not a database, damaged, of a format this SQLite cannot read
    // or write, or without the store's tables and columns) would fail every statement or every
    // save for good; it is set aside and the seed copied again. A second try covers a file
    // whose fault only SQLite finds; a copy of the seed that fails the same look is removed.
    sqlite3* handle = nullptr;
    for (int attempt = 0;; ++attempt) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            if (auto reason = notADatabase(path); reason && !setAside(path, *reason))
                return nullptr;
        }
        bool copied = false;
        if (!std::filesystem::exists(path, error)) {
            kit::log("复制文件到docment");
            if (!copySeed(state.seedBundle ? *state.seedBundle : kit::Bundle::main(), path))
                return nullptr;
            copied = true;
        }

        // No SQLITE_OPEN_CREATE: a file that vanished since the test above is copied again
        // next time rather than replaced by an empty database now.
        int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        if (result != SQLITE_OK) {
            kit::logf("打开数据库失败：%s", handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
            sqlite3_close_v2(handle);
            return nullptr;
        }
        const Verdict verdict = check(handle);
        if (!verdict.damage && !verdict.readOnly) break;
        const std::string reason =
            verdict.damage ? *verdict.damage : "只能只读打开，存不进任何数据";
        if (copied || attempt == 1) {
            sqlite3_close_v2(handle);
            // A copy of the seed holds nothing of the user's; removed, like a copy that failed,
            // so that the next open copies again rather than setting aside copy after copy.
            if (copied) std::filesystem::remove(path, error);
            kit::logf("数据库复制失败：种子数据库不能用（%s），下次打开时再复制", reason.c_str());
            return nullptr;
        }
        if (!verdict.damage && !canSetAside(path)) {
            // What it holds can still be read: better than no store at all.
            kit::logf("数据库文件%s，又无法移开：照旧使用，只读不写", reason.c_str());
            break;
        }
        sqlite3_close_v2(handle);
        handle = nullptr;
        if (!setAside(path, reason)) return nullptr;
    }
    state.handle = handle;
    state.dataFolder = std::move(dataFolder);
    kit::log("打开数据库");
    char* message = nullptr;
    if (sqlite3_exec(handle, kIndexes, nullptr, nullptr, &message) != SQLITE_OK) {
        // The store works without them, only slower.
        kit::logf("数据库索引创建失败：%s", message ? message : "");
    }
    sqlite3_free(message);
    return handle;
}

sqlite3_stmt* DB::preparedStatement(const char* sql, int& result) {
    Connection& state = connection();
    sqlite3* db = state.transactionHandle ? state.transactionHandle : openDb();
    if (!db) {
        // No connection reads as SQLite's own "cannot open".
        result = SQLITE_CANTOPEN;
        return nullptr;
    }
    std::lock_guard lock(state.mutex);
    if (auto found = state.statements.find(sql); found != state.statements.end()) {
        result = SQLITE_OK;
        return found->second;
    }
    sqlite3_stmt* statement = nullptr;
    result = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (result != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        if (result == SQLITE_OK) result = SQLITE_ERROR;
        return nullptr;
    }
    state.statements.emplace(sql, statement);
    return statement;
}

void DB::closeDb() {
    Connection& state = connection();
    std::lock_guard lock(state.mutex);
    closeLocked(state);
}

namespace {

// One level of DB::transaction, a savepoint on the connection: the outermost one begins and
// commits the transaction, inner ones nest inside it. Each level has its own name so that an
// inner level's rollback never reaches past it.
class Savepoint {
public:
    explicit Savepoint(sqlite3* db) : db_(db), name_("nb_tx_" + std::to_string(++depth_)) {
        began_ = exec("SAVEPOINT " + name_);
        if (!began_) --depth_;
    }
    ~Savepoint() {
        // Still open: the work failed or threw.
        if (began_ && !closed_) rollback();
    }
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool began() const { return began_; }

    bool release() {
        closed_ = true;
        --depth_;
        if (exec("RELEASE " + name_)) return true;
        // A commit SQLite refused (a busy or read-only file) leaves the transaction open.
        exec("ROLLBACK TO " + name_);
        exec("RELEASE " + name_);
        return false;
    }

    void rollback() {
        closed_ = true;
        --depth_;
        exec("ROLLBACK TO " + name_);
        exec("RELEASE " + name_);
    }

private:
    bool exec(const std::string& sql) {
        char* message = nullptr;
        const int result = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        if (result != SQLITE_OK) {
            kit::logf("数据库事务失败，SQL语句 = %d：%s", result, message ? message : "");
        }
        sqlite3_free(message);
        return result == SQLITE_OK;
    }

    // Levels open on the main thread's connection.
    static inline int depth_ = 0;
    sqlite3* db_;
    std::string name_;
    bool began_ = false;
    bool closed_ = false;
};

}  // namespace

bool DB::transaction(const std::function<bool()>& work) {
    Connection& state = connection();
    sqlite3* db = state.transactionHandle ? state.transactionHandle : openDb();
    if (!db) return false;
    Savepoint savepoint(db);
    if (!savepoint.began()) return false;
    // The outermost level pins the connection for the levels and statements inside it.
    struct Pin {
        Connection& state;
        bool outermost;
        ~Pin() {
            if (outermost) state.transactionHandle = nullptr;
        }
    } pin{state, state.transactionHandle == nullptr};
    state.transactionHandle = db;
    if (!work()) {
        savepoint.rollback();
        return false;
    }
    return savepoint.release();
}

void DB::setSeedBundle(const kit::Bundle* bundle) {
    Connection& state = connection();
    std::lock_guard lock(state.mutex);
    state.seedBundle = bundle;
}
