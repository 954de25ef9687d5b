#include "app/store/DB.h"

#include <sqlite3.h>

#include <cstring>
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

    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        kit::log("复制文件到docment");
        if (!copySeed(state.seedBundle ? *state.seedBundle : kit::Bundle::main(), path))
            return nullptr;
    }

    // No SQLITE_OPEN_CREATE: a file that vanished since the test above is copied again next
    // time rather than replaced by an empty database now.
    sqlite3* handle = nullptr;
    int result = sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (result != SQLITE_OK) {
        kit::logf("打开数据库失败：%s", handle ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
        sqlite3_close_v2(handle);
        return nullptr;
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
