#include "app/store/DB.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
#include <vector>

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
    // The file opened only for reading: the system refuses this process writes to it, or
    // SQLite cannot write its format (whyOnlyReadable tells which). Every save would fail,
    // though what is stored can still be read.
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

// SQLite keeps these files beside a database: its rollback journal or write-ahead log, which
// hold a transaction's pages until they are played back, and the log's index. A journal or log
// belongs to its database alone: played into any other file it would leave a mixture of the
// two that SQLite's own checks find sound.
constexpr const char* kJournals[] = {"-journal", "-wal"};
// The log's index: SQLite rebuilds it from the log, so it goes with the log where it can.
constexpr const char* kLogIndex = "-shm";

// A damaged database goes aside under this name, and so do its journals, with their suffixes.
constexpr const char* kDamagedPrefix = "nuBrisa-damaged-";
// A journal or log found without its database goes aside under this name.
constexpr const char* kOrphanPrefix = "nuBrisa-orphan-";

std::filesystem::path withSuffix(const std::filesystem::path& path, const char* suffix) {
    return path.string() + suffix;
}

// Whether anything (a file, a folder, a dangling link) is at `path`.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// A name "<prefix><date>[-n].sqlite" in `folder` that neither a file nor a journal of one uses;
// nullopt (logged with `what`) when a thousand are taken.
std::optional<std::filesystem::path> asideName(const std::filesystem::path& folder,
                                               const char* prefix, const std::string& what) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y%m%d-%H%M%S", &local);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string name = prefix + std::string(date);
        if (attempt > 1) name += "-" + std::to_string(attempt);
        const std::filesystem::path aside = folder / (name + ".sqlite");
        bool taken = present(aside) || present(withSuffix(aside, kLogIndex));
        for (const char* suffix : kJournals) taken = taken || present(withSuffix(aside, suffix));
        if (!taken) return aside;
    }
    kit::logf("%s，但无法移开：已有太多同一时刻移开的文件", what.c_str());
    return std::nullopt;
}

// Moves `from` to `to` unless something is at `to` already. False with errno set otherwise.
bool moveTo(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (present(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the database at `path` to `aside`, its journal and log first and the file last: a kill
// in between leaves the journal under the aside name, never beside a fresh copy of the seed,
// and the next set-aside of the file (setAside) moves it there too. A failed move of the file
// brings the journals back, so the file is left with its journal. Answers the failure's text,
// or nullopt once moved.
std::optional<std::string> moveAside(const std::filesystem::path& path,
                                     const std::filesystem::path& aside) {
    std::vector<const char*> moved;
    const auto failed = [&](const char* what) {
        std::string failure = what + std::string("：") + std::strerror(errno);
        for (const char* suffix : moved) ::rename(withSuffix(aside, suffix).c_str(),
                                                  withSuffix(path, suffix).c_str());
        return failure;
    };
    for (const char* suffix : kJournals) {
        if (!present(withSuffix(path, suffix))) continue;
        if (!moveTo(withSuffix(path, suffix), withSuffix(aside, suffix)))
            return failed(suffix + 1);
        moved.push_back(suffix);
    }
    // Without it SQLite builds the index again; a copy left behind costs nothing.
    if (present(withSuffix(path, kLogIndex)) &&
        moveTo(withSuffix(path, kLogIndex), withSuffix(aside, kLogIndex)))
        moved.push_back(kLogIndex);
    if (!moveTo(path, aside)) return failed("数据库文件");
    return std::nullopt;
}

// A journal or log already aside ("nuBrisa-damaged-<date>.sqlite-journal") without its file: a
// set-aside cut short between its moves, whose file is still at `path`. nullopt when there is
// none, or when the file's own journal there would take its place.
std::optional<std::filesystem::path> unfinishedAside(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    std::optional<std::filesystem::path> aside;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kDamagedPrefix)) continue;
        for (const char* suffix : kJournals) {
            if (!name.ends_with(std::string(".sqlite") + suffix)) continue;
            const std::filesystem::path file =
                folder / name.substr(0, name.size() - std::strlen(suffix));
            bool fits = !present(file);
            for (const char* own : kJournals)
                fits = fits && !(present(withSuffix(path, own)) && present(withSuffix(file, own)));
            // The latest, should there ever be more than one.
            if (fits && (!aside || file > *aside)) aside = file;
        }
    }
    return aside;
}

// Moves the unusable database at `path` aside, with its journal when there is one, under a name
// with the date: "nuBrisa-damaged-<date>[-n].sqlite", so that it is kept for whoever wants to
// look at it and the next open copies the seed in its place. A set-aside cut short at an
// earlier start left the file's journal under its name already: the file goes there after it.
// `reason` says what is wrong with the file, in the log line. False (logged) when it cannot be
// moved.
bool setAside(const std::filesystem::path& path, const std::string& reason) {
    const std::string what = "数据库文件已损坏（" + reason + "）";
    const auto unfinished = unfinishedAside(path);
    const auto aside = unfinished ? unfinished : asideName(path.parent_path(), kDamagedPrefix, what);
    if (!aside) return false;
    if (auto failure = moveAside(path, *aside)) {
        kit::logf("%s，但无法移开：%s", what.c_str(), failure->c_str());
        return false;
    }
    kit::logf("数据库文件已损坏，已移到 %s%s，重新复制种子数据库。原因：%s",
              aside->filename().c_str(), unfinished ? "（上次没有移完，日志文件已在那里）" : "",
              reason.c_str());
    return true;
}

// With no database at `path`, a journal or log still beside it (a set-aside or a removal cut
// short, or one left by hand) would be played into the seed copied there. It goes aside, as
// "nuBrisa-orphan-<date>.sqlite-journal" or "-wal", and is neither played nor removed. False
// (logged) when it cannot be moved: then no seed may be copied.
bool setAsideOrphans(const std::filesystem::path& path) {
    bool orphans = false;
    for (const char* suffix : kJournals) orphans = orphans || present(withSuffix(path, suffix));
    if (!orphans) return true;
    const std::string what = "数据库文件不在，旁边却留有它的日志文件";
    const auto aside = asideName(path.parent_path(), kOrphanPrefix, what);
    if (!aside) return false;
    for (const char* suffix : {kJournals[0], kJournals[1], kLogIndex}) {
        const std::filesystem::path journal = withSuffix(path, suffix);
        if (!present(journal)) continue;
        if (!moveTo(journal, withSuffix(*aside, suffix))) {
            if (suffix == kLogIndex) continue;
            kit::logf("%s %s，却无法移开（%s）：不复制种子数据库", what.c_str(),
                      journal.filename().c_str(), std::strerror(errno));
            return false;
        }
        if (suffix != kLogIndex)
            kit::logf("%s %s，已移到 %s，不会并入新复制的种子数据库", what.c_str(),
                      journal.filename().c_str(), withSuffix(*aside, suffix).filename().c_str());
    }
    return true;
}

// Why the file at `path` or its folder takes no writes from this process, by trying, or nullopt
// when both do. `sqliteReadOnly`: SQLite opened it only for reading; an error that says
// nothing of the file (too many open files, say) then counts as a reason for this run.
std::optional<std::string> whyOnlyReadable(const std::filesystem::path& path, bool sqliteReadOnly) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        // The journal of every save is made in the folder. (EPERM is not taken for an answer:
        // some sandboxes refuse the call itself with it.)
        if (::faccessat(AT_FDCWD, path.parent_path().c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
            (errno == EACCES || errno == EROFS))
            return errno == EROFS ? std::string("所在的文件系统只读")
                                  : std::string("所在的文件夹不许改动");
        return std::nullopt;
    }
    const int cause = errno;
    struct stat info {};
    switch (cause) {
        case EROFS:
            return std::string("所在的文件系统只读");
        case EACCES:
            if (::stat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid())
                return "文件属于另一个用户（uid " + std::to_string(info.st_uid) + "）";
            return std::string("文件的权限不许写入");
        case EPERM: {
            int flags = 0;
            const int readable = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            const bool known = readable >= 0 && ::ioctl(readable, FS_IOC_GETFLAGS, &flags) == 0;
            if (readable >= 0) ::close(readable);
            if (known && (flags & FS_IMMUTABLE_FL)) return std::string("文件设了不可更改属性");
            if (known && (flags & FS_APPEND_FL)) return std::string("文件只许追加");
            return std::string("系统不许写这个文件：") + std::strerror(cause);
        }
        default:
            if (!sqliteReadOnly) return std::nullopt;
            return std::string("打不开来写：") + std::strerror(cause);
    }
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
    // A sound file that this process may only read (its mode, its owner, its folder, the file
    // system) is no such file: it is used as it is, for reading.
    sqlite3* handle = nullptr;
    bool readOnly = false;
    for (int attempt = 0;; ++attempt) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
            if (auto reason = notADatabase(path); reason && !setAside(path, *reason))
                return nullptr;
        }
        bool copied = false;
        if (!std::filesystem::exists(path, error)) {
            if (!setAsideOrphans(path)) return nullptr;
            kit::log("复制文件到docment");
            if (!copySeed(state.seedBundle ? *state.seedBundle : kit::Bundle::main(), path))
                return nullptr;
            copied = true;
        }

        // No SQLITE_OPEN_CREATE: a file that vanished since the test above is copied again
        // next time rather than replaced by an empty database now. A file this process may not
        // write SQLite opens for reading.
        int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        if (result != SQLITE_OK) {
            kit::logf("打开数据库失败：%s", handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
            sqlite3_close_v2(handle);
            return nullptr;
        }
        Verdict verdict = check(handle);
        if (!verdict.damage) {
            const auto why = whyOnlyReadable(path, verdict.readOnly);
            if (why) {
                // Every save fails, and says so; what is stored is still read.
                kit::logf("数据库文件只能读，不能写（%s）：照旧使用，存不进数据", why->c_str());
                readOnly = true;
                break;
            }
            // The system lets this process write the file, yet SQLite would not: its format.
            if (!verdict.readOnly) break;
            verdict.damage = "这个 SQLite 只能只读打开它的文件格式，存不进任何数据";
        }
        const std::string& reason = *verdict.damage;
        if (copied || attempt == 1) {
            sqlite3_close_v2(handle);
            // A copy of the seed holds nothing of the user's; removed, like a copy that failed,
            // so that the next open copies again rather than setting aside copy after copy.
            if (copied) std::filesystem::remove(path, error);
            kit::logf("数据库复制失败：种子数据库不能用（%s），下次打开时再复制", reason.c_str());
            return nullptr;
        }
        sqlite3_close_v2(handle);
        handle = nullptr;
        if (!setAside(path, reason)) return nullptr;
    }
    state.handle = handle;
    state.dataFolder = std::move(dataFolder);
    kit::log("打开数据库");
    // A file that only reads takes no index; its statements work without them.
    if (readOnly) return handle;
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
