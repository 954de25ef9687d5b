/*
 * Checks where the data folder is placed and how folders are created. Each case sets NB_DATA_DIR,
 * XDG_DATA_HOME and HOME through EnvOverride inside a ScopedDataFolder sandbox, asks Folders for a
 * folder, and compares its path and permission bits through modeOf. The cases expect an explicit
 * NB_DATA_DIR to win over an absolute XDG_DATA_HOME, and a relative XDG_DATA_HOME to be treated as
 * unset, so HOME/.local/share is used. Folders that Folders creates are 0700, while a folder that
 * already exists keeps its mode. The last test checks that the sandbox restores the earlier
 * environment and removes its tree even when a subfolder is read-only.
 */
#include "kit/store/Folders.h"
#include "kit/store/ScopedDataFolder.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using storetest::EnvOverride;
using storetest::modeOf;

namespace {

// One row of the location table: which variables are set, and which folder under the sandbox root
// is expected.
struct LocationCase {
    const char* name;
    bool setExplicit;
    std::optional<std::string> xdgRelative;  // relative to the sandbox, or a literal relative value
    // When true, xdgRelative is joined onto the sandbox root; when false it is passed unchanged,
    // so a relative value reaches the code under test.
    bool xdgAbsolute;
    std::string expectedRelative;  // expected data folder, relative to the sandbox
};

void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

class DataFolderLocation : public testing::TestWithParam<LocationCase> {};

TEST_P(DataFolderLocation, FollowsEnvironmentAndIsCreatedOwnerOnly) {
    const auto& c = GetParam();
    kit::ScopedDataFolder sandbox;  // restores NB_DATA_DIR and removes everything afterwards
    // Every case builds its paths from the parent of the sandbox folder, so the expected folder
    // can be written relative to it.
    const auto root = sandbox.path().parent_path();
    // NB_DATA_DIR is cleared rather than left at the sandbox value when the case does not set it,
    // so XDG_DATA_HOME and HOME decide the result.
    EnvOverride explicitFolder("NB_DATA_DIR", c.setExplicit ? std::optional<std::string>((root / "explicit").string())
                                                             : std::nullopt);
    std::optional<std::string> xdg;
    if (c.xdgRelative) xdg = c.xdgAbsolute ? (root / *c.xdgRelative).string() : *c.xdgRelative;
    EnvOverride xdgHome("XDG_DATA_HOME", xdg);
    // HOME always points inside the root, so the fallback never reaches the real home folder.
    EnvOverride home("HOME", (root / "home").string());

    auto folder = kit::Folders::dataFolder();

    EXPECT_EQ(folder, root / c.expectedRelative);
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    // Parents made on the way are private too (~/.local/share did not exist).
    if (!c.setExplicit && !c.xdgAbsolute) {
        // Applies to the "xdgRelativeIgnored" and "home" rows, where the folder lands under
        // home/.local/share and .local had to be created.
        EXPECT_EQ(modeOf(root / "home" / ".local"), 0700u);
    }
}

// The "xdgRelativeIgnored" row carries the rule: XDG_DATA_HOME is the relative "relative/xdg", so
// the expected folder is the same as when the variable is unset.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderLocation,
    testing::Values(LocationCase{"explicit", true, "xdg", true, "explicit"},
                    LocationCase{"xdg", false, "xdg", true, "xdg/nubrisa"},
                    LocationCase{"xdgRelativeIgnored", false, "relative/xdg", false, "home/.local/share/nubrisa"},
                    LocationCase{"home", false, std::nullopt, false, "home/.local/share/nubrisa"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Folders, DocumentsFolderIsInsideDataFolderAndOwnerOnly) {
    kit::ScopedDataFolder sandbox;
    auto documents = kit::Folders::documentsFolder();
    EXPECT_EQ(documents, sandbox.path() / "Documents");
    EXPECT_EQ(modeOf(sandbox.path()), 0700u);
    EXPECT_EQ(modeOf(documents), 0700u);
}

TEST(Folders, ExistingFolderIsLeftAsItIsAndAFileIsNotAFolder) {
    kit::ScopedDataFolder sandbox;
    std::filesystem::create_directories(sandbox.path());
    // The folder is set to 0750 before createOwnerOnly runs, so the test can see that an existing
    // folder is not tightened to 0700.
    std::filesystem::permissions(sandbox.path(), std::filesystem::perms(0750));
    std::error_code error;
    EXPECT_TRUE(kit::Folders::createOwnerOnly(sandbox.path(), error));
    EXPECT_EQ(modeOf(sandbox.path()), 0750u);

    storetest::writeText(sandbox.path() / "plain", "x");
    // A regular file at the path counts as a failure and sets the error code; it is not accepted
    // as an existing folder.
    EXPECT_FALSE(kit::Folders::createOwnerOnly(sandbox.path() / "plain", error));
    EXPECT_TRUE(error);
}

TEST(ScopedDataFolder, RestoresPreviousSettingAndRemovesItsFiles) {
    // An outer value is set first so the test can tell a restore from a plain clear.
    EnvOverride outer("NB_DATA_DIR", "/outer/value");
    std::filesystem::path root;
    {
        kit::ScopedDataFolder sandbox;
        root = sandbox.path().parent_path();
        EXPECT_EQ(kit::Folders::dataFolder(), sandbox.path());
        // A read-only leftover must not keep the tree from being removed.
        auto locked = kit::Folders::documentsFolder() / "locked";
        std::filesystem::create_directories(locked);
        storetest::writeText(locked / "file", "x");
        // With only owner_read left, the folder cannot be searched and its file cannot be unlinked
        // as things stand, and removal at the end of the scope must still succeed.
        std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    }
    // Once the sandbox has left scope, NB_DATA_DIR is back to the outer value and the whole root
    // is gone.
    EXPECT_STREQ(std::getenv("NB_DATA_DIR"), "/outer/value");
    EXPECT_FALSE(std::filesystem::exists(root));
}

}  // namespace
