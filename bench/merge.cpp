// The merge of one vehicle-list reply into the store: 1,000 service records through the
// dashboard's merge (links, lookups, inserts, one transaction) against bare SQLite inserts of the
// same device rows and links in one transaction with statements prepared once. Both start from
// a fresh copy of the seed database each run; the runs alternate, and each side's median counts.
//
//     build/default/bench/merge [--records N] [--runs N]
//
// The last line is the ratio of the two medians (the merge's over the bare inserts').
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/store/DB.h"
#include "device/dashboard/HomeViewController.h"
#include "kit/core/Log.h"
#include "kit/core/Value.h"
#include "kit/store/Bundle.h"
#include "kit/store/ScopedDataFolder.h"

namespace {

constexpr std::int32_t kUserId = 7;

// One service record of the server, every value a text as the server sends it.
kit::Value serviceRecord(int index) {
    const std::string n = std::to_string(index);
    return kit::Value{{"deviceId", "D" + n},
                      {"deviceName", "京A" + n},
                      {"deviceSn", "NuBrisa-" + n},
                      {"deviceMac", "78:A5:04:00:00:00"},
                      {"deviceModel", "NB-100"},
                      {"cardType", index % 2 ? "1" : "9"},
                      {"beginTime", "1451606400000"},
                      {"endTime", "1924991999000"},
                      {"startTime", "1456617600000"},
                      {"finishTime", "1456704000000"},
                      {"usedCount", "3"},
                      {"totalCount", "10"},
                      {"rechargeId", "R" + n},
                      {"status", "1"},
                      {"tips", "服务中"},
                      {"message", "1"}};
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// A fresh store: the next DB::openDb copies the seed again.
void freshStore() {
    DB::closeDb();
    std::filesystem::remove(DB::databasePath());
    if (!DB::openDb()) {
        std::fprintf(stderr, "merge: the seed database cannot be opened\n");
        std::exit(1);
    }
}

double appMerge(const kit::Value& records) {
    freshStore();
    const auto start = std::chrono::steady_clock::now();
    const bool stored = HomeViewController::storeServiceRecords(records, kUserId);
    const double elapsed = millisecondsSince(start);
    if (!stored) {
        std::fprintf(stderr, "merge: the app's merge failed\n");
        std::exit(1);
    }
    return elapsed;
}

bool run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

double bareInserts(const kit::Value& records) {
    freshStore();
    sqlite3* db = DB::openDb();
    const auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* device = nullptr;
    sqlite3_stmt* link = nullptr;
    bool ok = run(db, "BEGIN") &&
              sqlite3_prepare_v2(db,
                                 "insert into sys_device(beginTime,cardType,deviceId,deviceMac,"
                                 "deviceModel,deviceName,deviceSn,endTime,finishTime,message,"
                                 "rechargeId,startTime,status,tips,totalCount,usedCount,"
                                 "people_number,device_mode) "
                                 "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                                 -1, &device, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(
                  db, "insert into sys_device_user_rela(user_id,device_id,create_time) values(?,?,?)",
                  -1, &link, nullptr) == SQLITE_OK;
    static const char* const columns[] = {
        "beginTime", "cardType",   "deviceId",  "deviceMac", "deviceModel", "deviceName",
        "deviceSn",  "endTime",    "finishTime", "message",  "rechargeId",  "startTime",
        "status",    "tips",       "totalCount", "usedCount"};
    for (const auto& record : records) {
        if (!ok) break;
        int index = 1;
        for (const char* column : columns) {
            const std::string& text = record[column].get_ref<const std::string&>();
            sqlite3_bind_text(device, index++, text.c_str(), static_cast<int>(text.size()),
                              SQLITE_TRANSIENT);
        }
        sqlite3_bind_text(device, index++, "1", 1, SQLITE_STATIC);
        sqlite3_bind_text(device, index, "L2", 2, SQLITE_STATIC);
        ok = sqlite3_step(device) == SQLITE_DONE;
        sqlite3_reset(device);
        const std::string& id = record["deviceId"].get_ref<const std::string&>();
        sqlite3_bind_int(link, 1, kUserId);
        sqlite3_bind_text(link, 2, id.c_str(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(link, 3, "", 0, SQLITE_STATIC);
        ok = ok && sqlite3_step(link) == SQLITE_DONE;
        sqlite3_reset(link);
    }
    sqlite3_finalize(device);
    sqlite3_finalize(link);
    ok = ok && run(db, "COMMIT");
    const double elapsed = millisecondsSince(start);
    if (!ok) {
        std::fprintf(stderr, "merge: the bare inserts failed: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int recordCount = 1000;
    int runs = 15;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--records") recordCount = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    }

    // The store's console lines are not part of what is measured.
    kit::setLogWriter([](std::string_view) {});
    kit::ScopedDataFolder folder;
    kit::Bundle bundle(std::getenv("NB_BUNDLE_DIR") ? std::getenv("NB_BUNDLE_DIR") : NB_BUNDLE_DIR);
    DB::setSeedBundle(&bundle);

    kit::Value records = kit::Value::array();
    for (int i = 0; i < recordCount; ++i) records.push_back(serviceRecord(i));

    // One of each first, so that both sides start with warm caches.
    appMerge(records);
    bareInserts(records);
    std::vector<double> app;
    std::vector<double> bare;
    for (int i = 0; i < runs; ++i) {
        app.push_back(appMerge(records));
        bare.push_back(bareInserts(records));
    }
    DB::closeDb();
    DB::setSeedBundle(nullptr);

    const double appMedian = median(app);
    const double bareMedian = median(bare);
    std::printf("records: %d, runs: %d\n", recordCount, runs);
    std::printf("app merge (median): %.3f ms\n", appMedian);
    std::printf("bare SQLite inserts in one transaction (median): %.3f ms\n", bareMedian);
    std::printf("ratio: %.2f\n", appMedian / bareMedian);
    return 0;
}
