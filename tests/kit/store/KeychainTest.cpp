/*
 * Exercises Keychain, which stores bytes for each (service, account) pair as a file in the
 * keychain folder of the data folder, sealed with a device.key that sits beside that folder. Each
 * test runs in a ScopedDataFolder and works through save, load, remove, archive and loadArchived,
 * then inspects the files on disk. On disk the tests expect one file per pair, a name made only of
 * hex digits and ".item", modes 0700 and 0600, and content that does not show the plaintext. The
 * failure cases check that a failed save keeps the old item. They also check that swapped,
 * altered, truncated, unsealed or link-replaced items, or a key of the wrong length, make load
 * answer nothing while LogCapture records a reason but never the secret.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

#include "StoreTestSupport.h"
#include "kit/core/Log.h"
#include "kit/store/Folders.h"
#include "kit/store/Keychain.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"

using kit::Bytes;
using kit::Keychain;
using kit::Value;

namespace {

// The same string serves as service, as account and as the key that loadArchived takes, and it
// appears in the unarchive log prefix that is checked later.
constexpr std::string_view kKey = "com.tarnwell.app.usernamepassword";

using storetest::bytesOf;

// Builds the two-entry dictionary used as an archived login record.
Value loginRecord(std::string name, std::string password) {
    return Value{{"com.tarnwell.app.username", std::move(name)},
                 {"com.tarnwell.app.password", std::move(password)}};
}

// Lists only the direct entries of a folder, so the counts below are item files; the order comes
// from directory_iterator and is not sorted.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

TEST(Keychain, SaveReplacesLoadAndDeleteByServiceAndAccount) {
    kit::ScopedDataFolder sandbox;

    // Nothing has been stored yet, so load returns nothing.
    EXPECT_FALSE(Keychain::load(kKey, kKey));
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("first")));
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("second")));
    ASSERT_TRUE(Keychain::save(kKey, "other account", bytesOf("third")));

    EXPECT_EQ(Keychain::load(kKey, kKey), bytesOf("second"));
    EXPECT_EQ(Keychain::load(kKey, "other account"), bytesOf("third"));
    EXPECT_FALSE(Keychain::load("other service", kKey));
    // Saving twice leaves one item per pair.
    EXPECT_EQ(filesIn(sandbox.path() / "keychain").size(), 2u);

    EXPECT_TRUE(Keychain::remove(kKey, kKey));
    EXPECT_FALSE(Keychain::load(kKey, kKey));
    EXPECT_EQ(Keychain::load(kKey, "other account"), bytesOf("third"));
    // Removing a pair that has no item still reports success, so remove can safely be repeated.
    EXPECT_TRUE(Keychain::remove(kKey, kKey));  // deleting what is gone is fine
}

TEST(Keychain, ItemsAreOwnerOnlyAndNamesCannotLeaveTheFolder) {
    kit::ScopedDataFolder sandbox;
    // The service climbs upward with ../ and is more than 300 characters long, and the account is
    // an absolute path; neither may shape the item's file name.
    const std::string hostile = "../../../escape/" + std::string(300, 'x');
    ASSERT_TRUE(Keychain::save(hostile, "/etc/passwd", bytesOf("secret")));

    auto folder = sandbox.path() / "keychain";
    EXPECT_EQ(storetest::modeOf(sandbox.path()), 0700u);
    EXPECT_EQ(storetest::modeOf(folder), 0700u);
    auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(storetest::modeOf(files[0]), 0600u);
    // The file name may use only hex digits, '.', and the letters of "item", so no part of the
    // service or account text reaches the file system.
    EXPECT_EQ(files[0].filename().string().find_first_not_of("0123456789abcdef.item"),
              std::string::npos);
    EXPECT_EQ(storetest::readText(files[0]).find("secret"), std::string::npos)
        << "encrypted at rest";
    // The first save creates the device key beside the keychain folder, readable and writable only
    // by the owner.
    EXPECT_EQ(storetest::modeOf(sandbox.path() / "device.key"), 0600u);
    EXPECT_EQ(Keychain::load(hostile, "/etc/passwd"), bytesOf("secret"));
    // Pairs that join to the same text are still different items.
    ASSERT_TRUE(Keychain::save("ab", "c", bytesOf("1")));
    ASSERT_TRUE(Keychain::save("a", "bc", bytesOf("2")));
    // With "ab"+"c" and "a"+"bc" both saved, the first pair still loads "1", so items are keyed by
    // the pair itself and not by the joined text.
    EXPECT_EQ(Keychain::load("ab", "c"), bytesOf("1"));
}

// The two ways a save is made to fail: a process file-size limit, or a folder with no write
// permission.
enum class Failure { FileSizeLimit, ReadOnlyFolder };

const char* nameOf(Failure failure) {
    return failure == Failure::FileSizeLimit ? "FileSizeLimit" : "ReadOnlyFolder";
}
void PrintTo(Failure failure, std::ostream* out) { *out << nameOf(failure); }

class KeychainFailedSave : public testing::TestWithParam<Failure> {};

TEST_P(KeychainFailedSave, LeavesTheOldRecordAndNoTemporaryFile) {
    // Root ignores a missing write permission, so the read-only case cannot make the save fail
    // there and is skipped.
    if (GetParam() == Failure::ReadOnlyFolder && storetest::runningAsRoot()) {
        GTEST_SKIP() << "root writes into read-only folders";
    }
    kit::ScopedDataFolder sandbox;
    const Bytes old = bytesOf("old record");
    ASSERT_TRUE(Keychain::save(kKey, kKey, old));
    auto folder = sandbox.path() / "keychain";

    kit::LogCapture log;
    // 64 KiB, far past the 4096-byte limit set below, so the write stops part-way.
    const Bytes large(64 * 1024, 0x5A);
    {
        std::optional<storetest::FileSizeLimit> limit;
        if (GetParam() == Failure::FileSizeLimit) {
            limit.emplace(4096);  // the write stops part-way through the temporary file
        } else {
            // With read and execute only, existing items stay readable, but no new file, such as a
            // temporary one, can be created in the folder.
            std::filesystem::permissions(
                folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
        EXPECT_FALSE(Keychain::save(kKey, kKey, large));
        // Full permissions are restored in both cases, which changes nothing in the size-limit
        // case, so the checks below can read and list the folder.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    }

    // The old record still loads and exactly one file remains, so the failed save neither replaced
    // the item nor left a temporary file behind.
    EXPECT_EQ(Keychain::load(kKey, kKey), old);
    EXPECT_EQ(filesIn(folder).size(), 1u);
    EXPECT_TRUE(log.contains("Keychain item not saved"));
}

INSTANTIATE_TEST_SUITE_P(Cases, KeychainFailedSave,
                         testing::Values(Failure::FileSizeLimit, Failure::ReadOnlyFolder),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST(Keychain, ItemsOpenOnlyUnderTheirOwnNameWithThisDevicesKey) {
    kit::ScopedDataFolder sandbox;
    auto folder = sandbox.path() / "keychain";
    // Overwrites a file in place with raw bytes, bypassing Keychain.
    auto writeItem = [](const std::filesystem::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    // Each case damages the sealed bytes of both items; the damaged items must not open.
    struct Case {
        const char* name;
        // Receives the two sealed items as read back, together with the matching file paths, both
        // in filesIn order.
        std::function<void(const std::vector<Bytes>& sealed,
                           const std::vector<std::filesystem::path>& files)>
            damage;
    };
    const Case cases[] = {
        {"items swapped between the two names",
         [&](const auto& sealed, const auto& files) {
             // Each file receives the other pair's sealed bytes, sealed with the same device key;
             // refusing them shows that a seal is bound to the item's own name.
             writeItem(files[0], sealed[1]);
             writeItem(files[1], sealed[0]);
         }},
        {"one byte changed",
         [&](const auto& sealed, const auto& files) {
             for (std::size_t i = 0; i < 2; ++i) {
                 Bytes changed = sealed[i];
                 // Flips the lowest bit of the middle byte; for a 60-byte item that is byte 30.
                 changed[changed.size() / 2] ^= 0x01;
                 writeItem(files[i], changed);
             }
         }},
        {"cut short",
         [&](const auto& sealed, const auto& files) {
             for (std::size_t i = 0; i < 2; ++i)
                 writeItem(files[i], Bytes(sealed[i].begin(), sealed[i].begin() + 20));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case saves both items again, replacing what the previous case damaged, so the cases
        // do not depend on each other.
        ASSERT_TRUE(Keychain::save("service", "first", bytesOf("first secret")));
        ASSERT_TRUE(Keychain::save("service", "second", bytesOf("second secret")));
        auto files = filesIn(folder);
        ASSERT_EQ(files.size(), 2u);
        std::vector<Bytes> sealed;
        // Reads each file's raw bytes through readText and copies them into a Bytes buffer.
        for (const auto& file : files) {
            std::string text = storetest::readText(file);
            sealed.emplace_back(text.begin(), text.end());
        }
        c.damage(sealed, files);

        kit::LogCapture log;
        EXPECT_FALSE(Keychain::load("service", "first"));
        EXPECT_FALSE(Keychain::load("service", "second"));
        EXPECT_TRUE(log.contains("does not open"));
        // Checking "secret" covers both stored plaintexts, "first secret" and "second secret".
        EXPECT_FALSE(log.contains("secret")) << "reported without the content";
    }

    // Another device key (a folder copied without its key, or a lost key): the item does not
    // open, and a new save works again.
    ASSERT_TRUE(Keychain::save("service", "first", bytesOf("first secret")));
    // Without device.key, the stored item can no longer be opened, and the save that follows must
    // still succeed and load back.
    std::filesystem::remove(sandbox.path() / "device.key");
    EXPECT_FALSE(Keychain::load("service", "first"));
    ASSERT_TRUE(Keychain::save("service", "first", bytesOf("again")));
    EXPECT_EQ(Keychain::load("service", "first"), bytesOf("again"));
}

TEST(Keychain, AnItemWithoutTheSealedHeaderIsRefusedLikeADamagedOne) {
    kit::ScopedDataFolder sandbox;
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("placeholder")));
    auto files = filesIn(sandbox.path() / "keychain");
    ASSERT_EQ(files.size(), 1u);
    // A valid archive is written straight into the item file, so the file lacks the seal that save
    // adds.
    auto archived = *Keychain::archive(loginRecord("13800138000", "planted-secret"));
    std::ofstream(files[0], std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(archived.data()),
               static_cast<std::streamsize>(archived.size()));

    kit::LogCapture log;
    EXPECT_FALSE(Keychain::load(kKey, kKey));
    EXPECT_FALSE(Keychain::loadArchived(kKey));
    // The refusal names the missing seal, and the planted password never reaches the log.
    EXPECT_TRUE(log.contains("Keychain item not readable: it is not sealed"));
    EXPECT_FALSE(log.contains("planted-secret"));
    // The next save replaces it as usual.
    ASSERT_TRUE(Keychain::save(kKey, kKey, *Keychain::archive(loginRecord("13800138000", "new"))));
    EXPECT_EQ(Keychain::loadArchived(kKey), loginRecord("13800138000", "new"));
}

TEST(Keychain, ADeviceKeyOfTheWrongLengthIsReportedAndTheItemsKept) {
    kit::ScopedDataFolder sandbox;
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("kept secret")));
    const auto keyFile = sandbox.path() / "device.key";
    // The good key and the sealed item are kept, so the key can be restored and the item compared
    // byte for byte.
    const std::string goodKey = storetest::readText(keyFile);
    const auto item = filesIn(sandbox.path() / "keychain").at(0);
    const std::string sealed = storetest::readText(item);

    // Key files of 0, 16 and 33 bytes; none of these lengths is accepted, and none is rewritten.
    for (std::size_t length : {std::size_t{0}, std::size_t{16}, std::size_t{33}}) {
        SCOPED_TRACE(length);
        storetest::writeText(keyFile, std::string(length, 'k'));
        kit::LogCapture log;
        EXPECT_FALSE(Keychain::save(kKey, kKey, bytesOf("replacement")));
        // A save for a pair with no item yet also fails, so a damaged key is never silently
        // replaced by a new one.
        EXPECT_FALSE(Keychain::save(kKey, "another account", bytesOf("other")));
        EXPECT_FALSE(Keychain::load(kKey, kKey));
        EXPECT_TRUE(log.contains("Keychain key damaged"));
        // Both the key file and the sealed item stay byte-for-byte unchanged.
        EXPECT_EQ(storetest::readText(keyFile), std::string(length, 'k'));
        EXPECT_EQ(storetest::readText(item), sealed);
    }
    // Once the key is put right, the items open again.
    storetest::writeText(keyFile, goodKey);
    EXPECT_EQ(Keychain::load(kKey, kKey), bytesOf("kept secret"));
}

// A link planted in place of the keychain folder or of an item, leading out of the data folder.
enum class PlantedLink { Folder, Item };

void PrintTo(PlantedLink link, std::ostream* out) {
    *out << (link == PlantedLink::Folder ? "Folder" : "Item");
}

class KeychainPlantedLink : public testing::TestWithParam<PlantedLink> {};

TEST_P(KeychainPlantedLink, IsRefusedBySavesLoadsAndRemovalsAndNothingGoesThrough) {
    kit::ScopedDataFolder sandbox;
    ASSERT_TRUE(Keychain::save(kKey, kKey, bytesOf("stored secret")));
    const auto folder = sandbox.path() / "keychain";
    const auto item = filesIn(folder).at(0);
    // A folder next to the data folder, outside it, that the planted link points into.
    const auto outside = sandbox.path().parent_path() / "outside";
    std::filesystem::create_directory(outside);
    const bool folderLink = GetParam() == PlantedLink::Folder;
    const auto link = folderLink ? folder : item;
    const auto linked = outside / link.filename();
    // The real folder or item is moved outside and a symlink with the same name takes its place,
    // so the stored content now lies behind the link.
    std::filesystem::rename(link, linked);
    if (folderLink) {
        std::filesystem::create_directory_symlink(linked, link);
    } else {
        std::filesystem::create_symlink(linked, link);
    }
    const auto outsideFiles = [&] {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(outside))
            files.push_back(entry.path());
        return files;
    };
    // A snapshot of every path under outside, compared after the saves and again after the
    // removals.
    const auto before = outsideFiles();
    // The sealed item as it lies outside, used later to prove it was not overwritten.
    const std::string sealed = storetest::readText(folderLink ? linked / item.filename() : linked);
    const std::string reason = folderLink ? "the keychain folder is a link" : "the item is a link";

    kit::LogCapture log;
    EXPECT_FALSE(Keychain::load(kKey, kKey));
    EXPECT_TRUE(log.contains("Keychain item not readable: " + reason));
    EXPECT_FALSE(Keychain::loadArchived(kKey));
    EXPECT_FALSE(Keychain::save(kKey, kKey, bytesOf("new secret")));
    EXPECT_TRUE(log.contains("Keychain item not saved: " + reason));
    // Another item goes through the folder only when the folder is no link.
    EXPECT_EQ(Keychain::save(kKey, "another account", bytesOf("other")), !folderLink);

    EXPECT_EQ(outsideFiles(), before) << "nothing written outside the data folder";
    EXPECT_EQ(storetest::readText(folderLink ? linked / item.filename() : linked), sealed);
    // symlink_status looks at the link itself and not its target, so this proves the link was
    // neither replaced nor followed.
    EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(link)));

    // A log-out's removal and its marker go no further than the data folder either: through a
    // linked folder nothing is removed or written; a linked item is removed as a link.
    auto& store = Keychain::fileStore();
    // Through a linked folder, remove reports failure; a linked item is removed as a link and
    // reports success.
    EXPECT_EQ(store.remove(kKey, kKey), !folderLink);
    EXPECT_EQ(store.rememberRemoval(kKey, kKey), !folderLink);
    if (folderLink) {
        EXPECT_TRUE(log.contains("Keychain item not deleted: the keychain folder is a link"));
        EXPECT_TRUE(log.contains("Keychain item removal not kept: the keychain folder is a link"));
        // When the folder is a link, forgetRemoval reports failure as well.
        EXPECT_FALSE(store.forgetRemoval(kKey, kKey));
    } else {
        // symlink_status also sees a dangling link, so this shows the link itself is gone, not
        // merely its target.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    }
    EXPECT_EQ(outsideFiles(), before) << "nothing removed or written outside the data folder";
    EXPECT_EQ(storetest::readText(folderLink ? linked / item.filename() : linked), sealed);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeychainPlantedLink,
                         testing::Values(PlantedLink::Folder, PlantedLink::Item),
                         [](const auto& info) {
                             return std::string(info.param == PlantedLink::Folder ? "Folder"
                                                                                  : "Item");
                         });

TEST(Keychain, ArchivedDictionaryRoundTrip) {
    kit::ScopedDataFolder sandbox;
    // The password holds a space and non-ASCII characters, so the round trip covers UTF-8 text.
    auto archived = Keychain::archive(loginRecord("13800138000", "p@ss 密码"));
    ASSERT_TRUE(archived);
    ASSERT_TRUE(Keychain::save(kKey, kKey, *archived));

    EXPECT_EQ(Keychain::loadArchived(kKey), loginRecord("13800138000", "p@ss 密码"));
    // A key with no saved item loads as nothing.
    EXPECT_FALSE(Keychain::loadArchived("never saved"));
}

TEST(Keychain, UnreadableArchiveLoadsAsNoneAndLogsWithoutTheSecret) {
    kit::ScopedDataFolder sandbox;
    auto archived = *Keychain::archive(loginRecord("13800138000", "hunter2-secret"));
    auto xml = *kit::PropertyList::toXml(loginRecord("13800138000", "hunter2-secret"));
    struct Case {
        const char* name;
        Bytes data;
    };
    const Case cases[] = {
        {"garbage", bytesOf("hunter2-secret is not an archive")},
        {"truncated", Bytes(archived.begin(), archived.begin() + archived.size() / 2)},
        {"xml instead of archive", bytesOf(xml)},
        {"empty", Bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The raw data is saved unchanged; only loadArchived has to refuse it.
        ASSERT_TRUE(Keychain::save(kKey, kKey, c.data));
        kit::LogCapture log;

        EXPECT_FALSE(Keychain::loadArchived(kKey));

        auto lines = log.lines();
        // Each failure logs exactly one line; rfind at position 0 tests that the line begins with
        // the prefix.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind("Unarchive of com.tarnwell.app.usernamepassword failed: ", 0), 0u)
            << lines[0];
        // No part of the password text appears in the logged line.
        EXPECT_EQ(lines[0].find("hunter2"), std::string::npos);
    }
}

}  // namespace
