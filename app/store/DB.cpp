#include "app/store/DB.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>

#include "kit/core/Log.h"
#include "kit/store/Bundle.h"
#include "kit/store/Files.h"
#include "kit/store/Folders.h"

namespace {

constexpr const char* kFileName = "nuBrisa.sqlite";
// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteHeader[] = "SQLite format 3";

struct Connection {
    std::mutex mutex;
    sqlite3* handle = nullptr;
    std::filesystem::path path;
    const kit::Bundle* seedBundle = nullptr;
};

Connection& connection() {
    static Connection state;
    return state;
}

void closeLocked(Connection& state) {
    if (state.handle) sqlite3_close_v2(state.handle);
    state.handle = nullptr;
    state.path.clear();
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
    std::filesystem::path path = databasePath();
    if (state.handle) {
        if (state.path == path) return state.handle;
        // The data folder has moved since the file was opened; that file is not ours any more.
        closeLocked(state);
    }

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
    state.path = path;
    kit::log("打开数据库");
    return handle;
}

void DB::closeDb() {
    Connection& state = connection();
    std::lock_guard lock(state.mutex);
    closeLocked(state);
}

void DB::setSeedBundle(const kit::Bundle* bundle) {
    Connection& state = connection();
    std::lock_guard lock(state.mutex);
    state.seedBundle = bundle;
}
