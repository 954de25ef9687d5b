// The data folder as a stranger may leave it: special files planted where the stores keep theirs,
// files too large to be the app's, leftovers of writes cut short, and loose permissions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "StoreTestSupport.h"
#include "kit/core/Log.h"
#include "kit/store/DataFolder.h"
#include "kit/store/Files.h"
#include "kit/store/Folders.h"
#include "kit/store/Keychain.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "kit/store/Settings.h"
#include "kit/store/UserDefaults.h"

namespace fs = std::filesystem;
using kit::Bytes;
using kit::Keychain;

namespace {

constexpr std::string_view kKey = "com.tarnwell.app.usernamepassword";

using storetest::bytesOf;

// Runs `read` on a thread of its own. A read that is still blocked on the FIFO at `fifo` after a
// few seconds is set free by opening the FIFO's other end (it then reads an empty file), and
// the answer is false: the read would have waited for ever.
bool returnsWithoutBlocking(const fs::path& fifo, const std::function<void()>& read) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread reader([&] {
        read();
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_all();
    });
    bool intime = false;
    {
        std::unique_lock lock(mutex);
        intime = done.wait_for(lock, std::chrono::seconds(5), [&] { return finished; });
    }
    if (!intime) {
        int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) ::close(writer);
    }
    reader.join();
    return intime;
}

void makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

std::string keychainItemName() {
    kit::ScopedDataFolder probe;
    EXPECT_TRUE(Keychain::save(kKey, kKey, bytesOf("probe")));
    for (const auto& entry : fs::directory_iterator(probe.path() / "keychain"))
        return entry.path().filename().string();
    return {};
}

// One stored file of the data folder replaced by a FIFO, and the reader that opens it.
struct PlantedFifo {
    const char* name;
    // The file, relative to the data folder (the keychain item's name is filled in).
    std::string file;
    // Reads it as the app does; answers whether it came back with what a damaged file gives.
    std::function<bool(const fs::path& data)> read;
};

void PrintTo(const PlantedFifo& c, std::ostream* out) { *out << c.name; }

class PlantedSpecialFile : public testing::TestWithParam<PlantedFifo> {};

TEST_P(PlantedSpecialFile, CountsAsDamagedAndDoesNotBlock) {
    const PlantedFifo& planted = GetParam();
    std::string file = planted.file;
    if (file == "keychain/ITEM") file = "keychain/" + keychainItemName();
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    makeFifo(data / file);
    bool damaged = false;
    EXPECT_TRUE(returnsWithoutBlocking(data / file, [&] { damaged = planted.read(data); }))
        << "the read waited on the FIFO";
    EXPECT_TRUE(damaged);
    struct stat info {};
    ASSERT_EQ(::lstat((data / file).c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the planted file is left where it is";
}

INSTANTIATE_TEST_SUITE_P(
    Stores, PlantedSpecialFile,
    testing::Values(
        PlantedFifo{"KeychainItem", "keychain/ITEM",
                    [](const fs::path&) {
                        kit::LogCapture log;
                        return !Keychain::load(kKey, kKey) &&
                               log.contains("Keychain item not readable: not a regular file");
                    }},
        PlantedFifo{"DeviceKey", "device.key",
                    [](const fs::path&) {
                        kit::LogCapture log;
                        return !Keychain::save(kKey, kKey, bytesOf("secret")) &&
                               log.contains("Keychain key not readable: not a regular file");
                    }},
        PlantedFifo{"Preferences", "Preferences.plist",
                    [](const fs::path& data) {
                        kit::UserDefaults defaults(data / "Preferences.plist");
                        kit::LogCapture log;
                        return !defaults.objectForKey("firstLaunch") &&
                               log.contains("User defaults unreadable");
                    }},
        PlantedFifo{"WeatherCache", "Documents/weatherData.plist",
                    [](const fs::path& data) {
                        std::string error;
                        return !kit::PropertyList::readFile(data / "Documents/weatherData.plist",
                                                            &error) &&
                               error.find("not a regular file") != std::string::npos;
                    }},
        PlantedFifo{"Settings", "settings.json", [](const fs::path& data) {
                        kit::ScopedSettings keep(kit::Value{{"serverBaseURL", "http://kept"}});
                        std::string error;
                        return !kit::Settings::shared().load(data / "settings.json", &error) &&
                               error.find("not a regular file") != std::string::npos &&
                               kit::Settings::shared().string("serverBaseURL") == "http://kept";
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Files, ReadsOnlyRegularFilesWithinTheSizeLimit) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    std::error_code error;

    storetest::writeText(data / "small", "hello");
    EXPECT_EQ(kit::Files::readAll(data / "small", error), bytesOf("hello"));
    EXPECT_FALSE(error);

    // A file over the limit is refused before anything is read (sparse: no disk is used).
    const fs::path large = data / "large";
    storetest::writeText(large, "");
    fs::resize_file(large, kit::Files::kDefaultSizeLimit + 1);
    EXPECT_FALSE(kit::Files::readAll(large, error));
    EXPECT_EQ(error, std::errc::file_too_large);
    fs::resize_file(large, 10);
    EXPECT_TRUE(kit::Files::readAll(large, error));
    EXPECT_FALSE(kit::Files::readAll(large, error, /*sizeLimit=*/9));
    EXPECT_EQ(error, std::errc::file_too_large);

    EXPECT_FALSE(kit::Files::readAll(data, error));
    EXPECT_EQ(error.message(), "not a regular file");
    EXPECT_FALSE(kit::Files::readAll(data / "missing", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

// The names of the temporary files that writeAtomically makes, and others that are not.
TEST(Files, TemporaryNamesAreThoseOfWriteAtomically) {
    for (const char* name : {".Preferences.plist.Ab12Z9", ".device.key.XXXXXX", ".nuBrisa.sqlite.a1b2c3",
                             ".x.000000"}) {
        EXPECT_TRUE(kit::Files::isTemporaryName(name)) << name;
    }
    for (const char* name : {"Preferences.plist", ".Preferences.plist", ".nuBrisa.sqlite.a1b2c",
                             ".nuBrisa.sqlite.a1b2c3d", ".nuBrisa.sqlite.a1b-c3", "nuBrisa.sqlite.a1b2c3",
                             "..a1b2c3", ".a1b2c3", ""}) {
        EXPECT_FALSE(kit::Files::isTemporaryName(name)) << name;
    }

    // What a write cut short leaves matches, whatever the file.
    kit::ScopedDataFolder sandbox;
    const fs::path target = kit::Folders::dataFolder() / "Preferences.plist";
    ASSERT_TRUE(kit::PropertyList::writeFile(kit::Value{{"num", "1"}}, target));
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_FALSE(kit::Files::isTemporaryName(entry.path().filename().string()));
}

TEST(DataFolder, StartRemovesLeftoversOfCutWritesAndNothingElse) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    const std::string item = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef.item";
    const std::vector<fs::path> leftovers = {
        data / ".Preferences.plist.Qx81Lm",
        data / ".device.key.a0B1c2",
        data / "keychain" / ("." + item + ".ZZ9z00"),
        data / "Documents" / ".nuBrisa.sqlite.Ab3dEf",
        data / "Documents" / ".weatherData.plist.000abc",
    };
    const std::vector<fs::path> kept = {
        data / "Preferences.plist",
        data / "device.key",
        data / "keychain" / item,
        data / "Documents" / "nuBrisa.sqlite",
        data / "Documents" / ".nuBrisa.sqlite.short",
        data / "Documents" / "notes.txt.Ab3dEf",
        data / "Caches" / ".nuBrisa.sqlite.Ab3dEf",
    };
    for (const auto& path : leftovers) {
        fs::create_directories(path.parent_path());
        storetest::writeText(path, "cut short");
    }
    for (const auto& path : kept) {
        fs::create_directories(path.parent_path());
        storetest::writeText(path, "ours");
    }
    // Only files are leftovers: a folder or a FIFO of that shape is not something a write made.
    fs::create_directories(data / ".folder.Ab3dEf");
    makeFifo(data / "Documents" / ".pipe.Ab3dEf");

    kit::LogCapture log;
    kit::DataFolder::prepareAtStart();

    for (const auto& path : leftovers) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_EQ(storetest::readText(path), "ours") << path;
    EXPECT_TRUE(fs::is_directory(data / ".folder.Ab3dEf"));
    EXPECT_TRUE(fs::is_fifo(data / "Documents" / ".pipe.Ab3dEf"));
    EXPECT_TRUE(log.contains("Removed 5 leftover temporary files"));
}

// The data folder may be one the user shares with other programs (NB_DATA_DIR set to a folder
// of their own), and what lies in it may be links to elsewhere: only the app's own leftovers go,
// and nothing is removed through a link.
TEST(DataFolder, StartRemovesOnlyTheAppsOwnLeftovers) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    const fs::path elsewhere = data.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    const std::vector<fs::path> kept = {
        // Another program's files of the same shape, beside the app's in a shared folder.
        data / ".bash_history.Ab12Z9",
        data / ".notes.txt.000000",
        // What a link planted in place of one of the app's folders leads to.
        elsewhere / ".settings.json.Ab12Z9",
        elsewhere / ".Preferences.plist.Qx81Lm",
    };
    for (const auto& path : kept) storetest::writeText(path, "not the app's");
    fs::create_directory_symlink(elsewhere, data / "keychain");
    fs::create_directory_symlink(elsewhere, data / "Documents");
    storetest::writeText(data / ".device.key.a0B1c2", "cut short");

    kit::DataFolder::prepareAtStart();

    for (const auto& path : kept) EXPECT_EQ(storetest::readText(path), "not the app's") << path;
    EXPECT_FALSE(fs::exists(data / ".device.key.a0B1c2")) << "the app's own leftover still goes";
    EXPECT_TRUE(fs::is_symlink(data / "keychain"));
}

TEST(DataFolder, StartMakesTheFolderAndTheDeviceKeyOwnerOnly) {
    kit::ScopedDataFolder sandbox;
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("secret")));
    const fs::path data = kit::Folders::dataFolder();
    ASSERT_EQ(::chmod(data.c_str(), 0777), 0);
    ASSERT_EQ(::chmod((data / "device.key").c_str(), 0666), 0);
    {
        kit::LogCapture log;
        kit::DataFolder::prepareAtStart();
        EXPECT_EQ(storetest::modeOf(data), 0700u);
        EXPECT_EQ(storetest::modeOf(data / "device.key"), 0600u);
        EXPECT_TRUE(log.contains("now owner-only")) << "the change is logged";
    }
    EXPECT_EQ(Keychain::load(kKey, kKey), bytesOf("secret")) << "the key still opens its items";

    // Modes that are already tight are kept as they are, and nothing is logged.
    ASSERT_EQ(::chmod((data / "device.key").c_str(), 0400), 0);
    kit::LogCapture log;
    kit::DataFolder::prepareAtStart();
    EXPECT_EQ(storetest::modeOf(data / "device.key"), 0400u);
    EXPECT_FALSE(log.contains("owner-only"));
}

TEST(DataFolder, StartLeavesAPlantedDeviceKeyThatIsNoFileAlone) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    makeFifo(data / "device.key");
    ASSERT_EQ(::chmod((data / "device.key").c_str(), 0666), 0);
    EXPECT_TRUE(returnsWithoutBlocking(data / "device.key", [] { kit::DataFolder::prepareAtStart(); }));
    EXPECT_TRUE(fs::is_fifo(data / "device.key"));
}

using HoldStatus = kit::DataFolder::Hold::Status;

// One program per data folder: a hold on a held folder is refused, whether it is asked for in the
// same process (each hold opens the lock file anew) or another, until the holder lets go. The
// lock file stays, and is none of the entries that starting afresh takes away.
TEST(DataFolder, AHeldFolderIsRefusedUntilItsHoldEnds) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    const fs::path lockFile = data / kit::DataFolder::kLockFileName;
    {
        kit::DataFolder::Hold first = kit::DataFolder::hold(data);
        ASSERT_EQ(first.status(), HoldStatus::held) << first.error();
        EXPECT_EQ(storetest::modeOf(lockFile), 0600u);
        EXPECT_EQ(kit::DataFolder::hold(data).status(), HoldStatus::inUse);
        // A hold moved on is still the one hold.
        kit::DataFolder::Hold moved = std::move(first);
        EXPECT_EQ(kit::DataFolder::hold(data).status(), HoldStatus::inUse);
    }
    const kit::DataFolder::Hold again = kit::DataFolder::hold(data);
    EXPECT_EQ(again.status(), HoldStatus::held) << again.error();
    EXPECT_TRUE(again.error().empty());
    EXPECT_TRUE(fs::is_regular_file(lockFile));
    EXPECT_FALSE(kit::DataFolder::isOwnEntry(kit::DataFolder::kLockFileName));
}

// A program killed while it holds its folder keeps no one out: the system lets go of the hold.
TEST(DataFolder, AHoldEndsWithItsKilledProcess) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        const kit::DataFolder::Hold hold = kit::DataFolder::hold(data);
        const char held = hold.status() == HoldStatus::held ? 'y' : 'n';
        if (::write(ready[1], &held, 1) != 1) ::_exit(1);
        // Until it is killed.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    pollfd readable{ready[0], POLLIN, 0};
    char held = 0;
    const bool answered = ::poll(&readable, 1, 10000) == 1 && ::read(ready[0], &held, 1) == 1;
    ::close(ready[0]);
    EXPECT_TRUE(answered) << "the child did not say whether it holds the folder";
    EXPECT_EQ(held, 'y');
    EXPECT_EQ(kit::DataFolder::hold(data).status(), HoldStatus::inUse) << "held by the child";

    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    const kit::DataFolder::Hold after = kit::DataFolder::hold(data);
    EXPECT_EQ(after.status(), HoldStatus::held) << after.error();
}

// Something planted where the lock file goes is neither followed nor waited on: the hold fails
// and says why, naming the file.
TEST(DataFolder, AHoldFailsOnWhatIsPlantedInPlaceOfItsLockFile) {
    kit::ScopedDataFolder sandbox;
    const fs::path data = kit::Folders::dataFolder();
    const fs::path lockFile = data / kit::DataFolder::kLockFileName;
    const fs::path elsewhere = data.parent_path() / "elsewhere";
    struct Case {
        const char* name;
        std::function<void()> plant;
        const char* reason;
    };
    const Case cases[] = {
        {"LinkToAFileNotThereYet", [&] { fs::create_symlink(elsewhere, lockFile); },
         "Too many levels of symbolic links"},
        {"Fifo", [&] { makeFifo(lockFile); }, "not a regular file"},
        {"Folder", [&] { fs::create_directory(lockFile); }, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(lockFile);
        c.plant();
        const kit::DataFolder::Hold hold = kit::DataFolder::hold(data);
        EXPECT_EQ(hold.status(), HoldStatus::failed);
        EXPECT_EQ(hold.error(), lockFile.string() + ": " + c.reason);
        EXPECT_FALSE(fs::exists(elsewhere)) << "the link was followed";
    }
}

}  // namespace
