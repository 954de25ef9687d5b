// A purifier's row by its id: the store's lookup (NuBrisa::fandDeviceForDeviceId) against a bare
// SQLite select prepared once, bound, stepped, its eighteen columns read as text, and reset. Both
// read the same 1,000-row table; the runs alternate, each run timing `--batch` lookups of one
// side, and each side's median per lookup counts.
//
//     build/default/bench/lookup [--runs N] [--batch N]
//     valgrind --tool=callgrind build/default/bench/lookup --instructions N
//
// The last line is the ratio of the two medians (the store's over the bare select's). With
// --instructions it runs N lookups of each side between callgrind marks (see BenchSupport.h).
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/store/DB.h"
#include "app/store/NuBrisa.h"
#include "bench/BenchSupport.h"
#include "kit/core/Log.h"
#include "kit/store/Bundle.h"
#include "kit/store/ScopedDataFolder.h"

namespace {

constexpr int kRows = 1000;

std::string idOf(int index) { return "D" + std::to_string((index % kRows + kRows) % kRows); }

void fillStore() {
    const bool stored = DB::transaction([] {
        for (int i = 0; i < kRows; ++i) {
            const std::string n = std::to_string(i);
            if (!NuBrisa::
                    insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
                        "1451606400000", "1924991999000", "1", "D" + n, "78:A5:04:00:00:00",
                        "NB-100", "京A" + n, "NuBrisa-" + n, "1", "R" + n, "1", "服务中", "10",
                        "3", "1456617600000", "1456704000000", "1", "L2"))
                return false;
        }
        return true;
    });
    if (!stored) {
        std::fprintf(stderr, "lookup: the rows could not be stored\n");
        std::exit(1);
    }
}

bool appLookup(int index) {
    return NuBrisa::fandDeviceForDeviceId(idOf(index)).has_value();
}

class BareLookup {
public:
    explicit BareLookup(sqlite3* db) {
        if (sqlite3_prepare_v2(db, "select * from sys_device where deviceId = ?", -1, &statement_,
                               nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "lookup: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
    }
    ~BareLookup() { sqlite3_finalize(statement_); }

    bool operator()(int index) {
        const std::string id = idOf(index);
        sqlite3_bind_text(statement_, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        bool found = sqlite3_step(statement_) == SQLITE_ROW;
        if (found) {
            std::size_t bytes = 0;
            for (int column = 0; column < 18; ++column) {
                if (sqlite3_column_text(statement_, column))
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
            }
            found = bytes > 0;
        }
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
        return found;
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const int runs = bench::intOption(argc, argv, "--runs", 31);
    const int batch = bench::intOption(argc, argv, "--batch", 200);
    const int instructions = bench::intOption(argc, argv, "--instructions", 0);

    kit::setLogWriter([](std::string_view) {});
    kit::ScopedDataFolder folder;
    kit::Bundle bundle(std::getenv("NB_BUNDLE_DIR") ? std::getenv("NB_BUNDLE_DIR") : NB_BUNDLE_DIR);
    DB::setSeedBundle(&bundle);
    if (!DB::openDb()) {
        std::fprintf(stderr, "lookup: the seed database cannot be opened\n");
        return 1;
    }
    fillStore();
    BareLookup bare(DB::openDb());

    bool allFound = true;
    auto app = [&allFound](int i) { allFound = appLookup(i) && allFound; };
    auto plain = [&allFound, &bare](int i) { allFound = bare(i) && allFound; };

    if (instructions > 0) {
        // Warm both paths first, so that neither counts a first preparation.
        app(0);
        plain(0);
        bench::countInstructions("app", instructions, app);
        bench::countInstructions("bare", instructions, plain);
    } else {
        std::vector<double> appTimes;
        std::vector<double> bareTimes;
        for (int run = -1; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) app(run * batch + i);
            const double appTime = bench::microsecondsSince(start) / batch;
            start = std::chrono::steady_clock::now();
            for (int i = 0; i < batch; ++i) plain(run * batch + i);
            const double bareTime = bench::microsecondsSince(start) / batch;
            // The first run only warms the caches.
            if (run < 0) continue;
            appTimes.push_back(appTime);
            bareTimes.push_back(bareTime);
        }
        const double appMedian = bench::median(appTimes);
        const double bareMedian = bench::median(bareTimes);
        std::printf("runs: %d of %d lookups per side\n", runs, batch);
        std::printf("store lookup (median): %.2f us\n", appMedian);
        std::printf("bare prepared select (median): %.2f us\n", bareMedian);
        std::printf("ratio: %.2f\n", appMedian / bareMedian);
    }
    DB::closeDb();
    DB::setSeedBundle(nullptr);
    if (!allFound) {
        std::fprintf(stderr, "lookup: a row was not found\n");
        return 1;
    }
    return 0;
}
