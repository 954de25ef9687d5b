/*
 * Tests Bundle against a small package written fresh for each test: finding resources by name and
 * type, reading Info.plist, and looking up localized strings while recording the missing keys. The
 * last test checks that Bundle::main() is rooted at the folder named by NB_BUNDLE_DIR.
 */
#include "kit/store/Bundle.h"

#include "kit/core/Log.h"
#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

using kit::Bundle;
using kit::Value;

namespace {

// A small package made for each test: the real resources are not relied on.
class BundleFixture : public testing::Test {
protected:
    void SetUp() override {
        // The package is placed beside the sandbox's data folder, in its parent, not inside it.
        root_ = sandbox_.path().parent_path() / "package";
        std::filesystem::create_directories(root_);
        ASSERT_TRUE(kit::PropertyList::writeFile(
            Value{{"CFBundleName", "NuBrisa"}, {"CFBundleShortVersionString", "1.2"}, {"CFBundleVersion", "1.2.10"}},
            root_ / "Info.plist"));
        ASSERT_TRUE(kit::PropertyList::writeFile(
            Value{{"Optimal", "优"}, {"know", "知道了"}, {"notText", 5}}, root_ / "Localization.strings"));
        // Empty files are enough here: a lookup only needs the file to exist.
        storetest::writeText(root_ / "ControlData.plist", "");
        storetest::writeText(root_ / "fw.html", "<html></html>");
        storetest::writeText(root_ / "noext", "");
    }

    kit::ScopedDataFolder sandbox_;
    std::filesystem::path root_;
};

TEST_F(BundleFixture, FindsResourcesByNameAndType) {
    Bundle bundle(root_);
    struct Case {
        const char* name;
        const char* type;
        const char* expected;  // file name, or nullptr for none
    };
    // An empty type matches only a file with no extension, so "fw" with no type finds nothing even
    // though fw.html exists.
    const Case cases[] = {
        {"ControlData", "plist", "ControlData.plist"},
        {"fw", "html", "fw.html"},
        {"noext", "", "noext"},
        {"fw", "", nullptr},
        {"missing", "plist", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "." + c.type);
        auto path = bundle.pathForResource(c.name, c.type);
        if (c.expected) {
            EXPECT_EQ(path, root_ / c.expected);
        } else {
            EXPECT_FALSE(path);
        }
    }
}

TEST_F(BundleFixture, InfoDictionaryAndItsAbsence) {
    EXPECT_EQ(Bundle(root_).infoDictionary().value("CFBundleShortVersionString", ""), "1.2");
    EXPECT_EQ(Bundle(root_).infoDictionary().value("CFBundleVersion", ""), "1.2.10");

    // A folder with no Info.plist gives an empty object.
    EXPECT_EQ(Bundle(root_ / "nowhere").infoDictionary(), Value::object());

    // A truncated plist cannot be parsed: the result is an empty object, and the failure is
    // logged.
    storetest::writeText(root_ / "Info.plist", "<plist><dict><key>CFBundleName");
    kit::LogCapture log;
    EXPECT_EQ(Bundle(root_).infoDictionary(), Value::object());
    EXPECT_TRUE(log.contains("Bundle file unreadable"));
}

TEST_F(BundleFixture, LocalizedStringsAndMissingKeys) {
    Bundle bundle(root_);
    EXPECT_EQ(bundle.localizedString("Optimal", "", "Localization"), "优");
    EXPECT_EQ(bundle.localizedString("know", "fallback", "Localization"), "知道了");
    EXPECT_TRUE(bundle.missingLocalizedKeys().empty());

    // A missing key returns the fallback if one is given and the key otherwise. Each miss is
    // recorded as table:key, including a value that is not text and a table that does not exist.
    EXPECT_EQ(bundle.localizedString("absent", "", "Localization"), "absent");
    EXPECT_EQ(bundle.localizedString("absent2", "fallback", "Localization"), "fallback");
    EXPECT_EQ(bundle.localizedString("notText", "", "Localization"), "notText");
    EXPECT_EQ(bundle.localizedString("Optimal", "", "NoSuchTable"), "Optimal");
    EXPECT_EQ(bundle.missingLocalizedKeys(),
              (std::set<std::string>{"Localization:absent", "Localization:absent2", "Localization:notText",
                                     "NoSuchTable:Optimal"}));

    bundle.clearMissingLocalizedKeys();
    EXPECT_TRUE(bundle.missingLocalizedKeys().empty());
}

TEST(Bundle, MainBundleIsTheStagedPackage) {
    // The variable must be set in the environment; without it the test fails rather than being
    // skipped.
    const char* configured = std::getenv("NB_BUNDLE_DIR");
    ASSERT_NE(configured, nullptr);
    EXPECT_EQ(Bundle::main().root(), std::filesystem::path(configured));
}

}  // namespace
