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

// The header fields read by looksLikeDatabase, at their offsets in the file's first 100 bytes.
constexpr std::size_t kHeaderSize = 100;

std::uint32_t bigEndian(const unsigned char* bytes, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes[i];
    return value;
}

// Whether `path` can be an SQLite database as far as its header tells: a regular file with the
// header's text, a valid page size, and at least one page. Opened without blocking, so that a
// FIFO in its place is answered at once.
bool looksLikeDatabase(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Gone, or not readable here: SQLite's own open tells which.
    if (fd < 0) return true;
    struct stat info {};
    std::array<unsigned char, kHeaderSize> header{};
    const bool read = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                      ::pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    ::close(fd);
    if (!read || std::memcmp(header.data(), kSqliteHeader, sizeof kSqliteHeader) != 0) return false;
    std::uint32_t pageSize = bigEndian(&header[16], 2);
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return false;
    // A file shorter than its header's page count is not judged here: it may be in the middle
    // of a write (another process's, under its lock) or beside the journal that puts it right.
    // SQLite's own check, after its journal and under its lock, finds one that was cut short.
    return static_cast<std::uint64_t>(info.st_size) >= pageSize;
}

// Whether SQLite finds the open database sound. Only an answer that the file is damaged counts
// against it: an error of the moment (busy, out of memory, a read error) is no reason to set it
// aside.
bool damagedOnCheck(sqlite3* handle) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(handle, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    bool damaged = result == SQLITE_NOTADB || result == SQLITE_CORRUPT;
    if (result == SQLITE_OK) {
        result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            const auto* answer = sqlite3_column_text(statement, 0);
            damaged = !answer || std::strcmp(reinterpret_cast<const char*>(answer), "ok") != 0;
        } else {
            damaged = result == SQLITE_NOTADB || result == SQLITE_CORRUPT;
        }
    }
    sqlite3_finalize(statement);
    return damaged;
}

// Moves the damaged database at `path` aside, with its journal when there is one, under a name
// with the date: "nuBrisa-damaged-<date>[-n].sqlite", so that it is kept for whoever wants to
// look at it and the next open copies the seed in its place. False (logged) when it cannot be
// moved.
bool setAside(const std::filesystem::path& path) {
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
            kit::log("数据库文件已损坏，但无法移开：已有太多同一时刻移开的文件");
            return false;
        }
    }
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        kit::logf("数据库文件已损坏，但无法移开：%s", std::strerror(errno));
        return false;
    }
    // A journal left by the damaged file must not be played back into the fresh copy.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
        const std::string journal = path.string() + suffix;
        if (::access(journal.c_str(), F_OK) == 0 &&
            ::rename(journal.c_str(), (aside.string() + suffix).c_str()) != 0)
            ::unlink(journal.c_str());
    }
    kit::logf("数据库文件已损坏，已移到 %s，重新复制种子数据库", aside.filename().c_str());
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

    // A file that is not a database (empty, garbage, cut short, or no file at all) would fail
    // every statement for good; it is set aside and the seed copied again. One more try covers
    // a file whose damage only SQLite's own check finds.
    sqlite3* handle = nullptr;
    for (int attempt = 0;; ++attempt) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
            !looksLikeDatabase(path) && !setAside(path))
            return nullptr;
        if (!std::filesystem::exists(path, error)) {
            kit::log("复制文件到docment");
            if (!copySeed(state.seedBundle ? *state.seedBundle : kit::Bundle::main(), path))
                return nullptr;
        }

        // No SQLITE_OPEN_CREATE: a file that vanished since the test above is copied again
        // next time rather than replaced by an empty database now.
        int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
        if (result != SQLITE_OK) {
            kit::logf("打开数据库失败：%s", handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
            sqlite3_close_v2(handle);
            return nullptr;
        }
        if (!damagedOnCheck(handle)) break;
        sqlite3_close_v2(handle);
        handle = nullptr;
        if (attempt == 1 || !setAside(path)) return nullptr;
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
