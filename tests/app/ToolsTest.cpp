/*
 * Checks the text, date, colour, file and system helpers of Tools, ToolsSystem and
 * NotNullDictionary through tables of cases. Each table pairs an input with its expected result
 * and loops with EXPECT, so one failing row does not hide the others. The file tests run inside a
 * kit::ScopedDataFolder, so filePath, the cache sum and the deletions act on a throw-away
 * documents folder. The system tests feed ToolsSystem hand-written os-release and net files in the
 * sandbox's parent folder, not the real system files.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/store/NotNullDictionary.h"
#include "app/store/Tools.h"
#include "app/store/ToolsSystem.h"
#include "kit/core/Log.h"
#include "kit/store/Folders.h"
#include "kit/store/ScopedDataFolder.h"
#include "tests/kit/store/StoreTestSupport.h"
#include "tests/support/ScopedTimeZone.h"

namespace {

namespace fs = std::filesystem;

using testsupport::ScopedTimeZone;

// 20:40:45 on 13 December 2014 in China Standard Time (UTC+8, "CST-8" in POSIX form, which
// needs no time-zone database), in milliseconds.
constexpr long long kDecember13 = 1418474445000LL;

// The value may be a number, a numeric text, a double or something unreadable. The expected texts
// show that milliseconds are cut down to whole seconds, and that anything unreadable falls back to
// the epoch, shown in the zone's local time.
TEST(Tools, GetDateStrShowsHoursAndMinutesInTheLocalZone) {
    struct Case {
        const char* zone;
        kit::Value value;
        std::string expected;
    };
    // Worked row: kDecember13 minus 12 h 35 min gives 20:40 − 12:35 = 08:05. The UTC0 row shows
    // the same instant eight hours earlier, at 12:40.
    const std::vector<Case> cases = {
        {"CST-8", kDecember13, "2014-12-13 20:40"},
        {"CST-8", std::to_string(kDecember13), "2014-12-13 20:40"},
        {"CST-8", static_cast<double>(kDecember13 + 999), "2014-12-13 20:40"},
        {"CST-8", kDecember13 - 12 * 3600 * 1000LL - 35 * 60 * 1000LL, "2014-12-13 08:05"},
        {"CST-8", 0, "1970-01-01 08:00"},
        {"CST-8", -999, "1970-01-01 08:00"},  // cut toward zero
        {"CST-8", "not a time", "1970-01-01 08:00"},
        {"CST-8", nullptr, "1970-01-01 08:00"},
        {"UTC0", kDecember13, "2014-12-13 12:40"},
    };
    for (const auto& c : cases) {
        // The trace names the zone and the value in any failure, because the expected text alone
        // does not show which row failed.
        SCOPED_TRACE(std::string(c.zone) + " " + c.value.dump());
        // ScopedTimeZone sets the process zone for this row only and restores it when the loop
        // body ends, so no zone leaks into later rows or tests.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(Tools::getDateStr(c.value), c.expected);
    }
}

// Pins down the accepted mobile numbers: exactly eleven digits. Numbers starting 138, 153, 134,
// 150, 152, 180, 182 and 189 pass, while 145, 154, 181, 183, 170 and 128 fail. Spaces, a country
// code, dashes, letters and a wrong length also fail.
TEST(Tools, ValidateMobile) {
    struct Case {
        std::string text;
        bool valid;
    };
    const std::vector<Case> cases = {
        {"13812345678", true},    {"15312345678", true},
        {"13412345678", true},    {"13492345678", true},
        {"15012345678", true},    {"15212345678", true},
        {"18012345678", true},    {"18212345678", true},
        {"18912345678", true},    {"14512345678", false},
        {"15412345678", false},   {"18112345678", false},
        {"18312345678", false},   {"17012345678", false},
        {"12812345678", false},   {"1381234567", false},
        {"138123456789", false},  {"13812345678 ", false},
        {" 13812345678", false},  {"+8613812345678", false},
        {"1381234567a", false},   {"", false},
        {"138-1234-5678", false}, {std::string(100000, '1'), false},
    };
    for (const auto& c : cases) {
        // Only the first 20 characters are printed, so the 100000-character row cannot flood the
        // failure output.
        EXPECT_EQ(Tools::validateMobile(c.text), c.valid) << c.text.substr(0, 20);
    }
}

// Digests are compared as lowercase hex. The last row checks that non-ASCII text is hashed as its
// UTF-8 bytes.
TEST(Tools, Md5IsLowercaseHexOfTheUtf8Bytes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"123456", "e10adc3949ba59abbe56e057f20f883e"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        {"密码", "a8105204604a0b11e916f3879aae3b0b"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Tools::md5(text), digest) << text;
}

// jiexi_webaddress reads key=value pairs split by '&' or a leading '?', and jiexi1_webaddress
// splits on '-' and '?'. Both give an empty text when the key is not found.
TEST(Tools, JiexiFindsTheValueOfAKey) {
    struct Case {
        const char* key;
        std::string text;
        std::string value;
    };
    // Traced rules: in "ab=1&b=2" the key b is found only after '&', not inside "ab". In
    // "a=1=2&b=3" the value runs from the '=' after the key to the next '&', giving "1=2". In
    // "a==1" the run of '=' after the key is skipped, giving "1".
    const std::vector<Case> ampersand = {
        {"b", "?a=1&b=2", "2"},
        {"c", "?a=1&b=2", ""},
        {"B", "?a=1&b=2", "2"},              // keys match without regard to case
        {"a", "a=1&b=2", "1"},               // at the start of the text
        {"a", "?a=\"x y\"&b=2", "\"x y\""},  // a quoted value keeps its quotes
        {"b", "ab=1&b=2", "2"},              // not inside another key
        {"b", "xb=1", ""},
        {"a", "?a&a=5", "5"},  // a key without "=" is passed over
        {"a", "a==1", "1"},    // every "=" after the key is skipped
        {"a", "a=1=2&b=3", "1=2"},
        {"a", "?a=1&a=2", "1"},  // the first place of the key wins
        {"a", "a=&b=2", ""},
        {"b", "?a=1&&b=2", "2"},
        {"success", "partner=\"2088\"&success=\"true\"&sign_type=\"RSA\"", "\"true\""},
        {"a", "", ""},
    };
    for (const auto& c : ampersand) {
        EXPECT_EQ(Tools::jiexi_webaddress(c.key, c.text), c.value) << c.key << " in " << c.text;
    }
    // With '-' as the separator, '&' is part of a value. So in "a=1&b=2-c=3" the text "1&b=2"
    // belongs to a, and b is never found.
    const std::vector<Case> dash = {
        {"deviceName", "cardType=1-deviceId=7-deviceName=A1-chargeType=3", "A1"},
        {"cardType", "cardType=1-deviceId=7-deviceName=A1-chargeType=3", "1"},
        {"chargeType", "cardType=1-deviceId=7-deviceName=A1-chargeType=3", "3"},
        {"userId", "cardType=1-deviceId=7", ""},
        {"b", "a=1&b=2-c=3", ""},  // "&" is no separator here
        {"c", "a=1&b=2-c=3", "3"},
        {"b", "a=1?b=2-b=3", "2"},  // "?" separates here too, and the first place wins
    };
    for (const auto& c : dash) {
        EXPECT_EQ(Tools::jiexi1_webaddress(c.key, c.text), c.value) << c.key << " in " << c.text;
    }
    // A long hand-back text is read through, not a reason to fail.
    const std::string longValue(300000, 'x');
    // A 300000-character value checks that length alone makes neither reader give up or cut the
    // value short.
    EXPECT_EQ(Tools::jiexi_webaddress("a", "?a=" + longValue + "&b=2"), longValue);
    EXPECT_EQ(Tools::jiexi1_webaddress("a", "a=" + longValue), longValue);
}

// getColor reads the first six characters as three hex pairs, each divided by 255; for example
// "556fb5" gives 85, 111 and 181 out of 255. A pair that is not hex reads as 0, and a text shorter
// than six characters gives black.
TEST(Tools, GetColorReadsSixHexDigits) {
    struct Case {
        std::string hex;
        kit::Color color;
    };
    const std::vector<Case> cases = {
        {"ffffff", kit::Color::rgba(1, 1, 1)},
        {"556fb5", kit::Color::rgba(85 / 255.0, 111 / 255.0, 181 / 255.0)},
        {"FFfF00", kit::Color::rgba(1, 1, 0)},
        {"000000", kit::Color::black()},
        {"808080ff", kit::Color::rgba(128 / 255.0, 128 / 255.0, 128 / 255.0)},  // first six only
        {"zz8000", kit::Color::rgba(0, 128 / 255.0, 0)},                        // "zz" reads as 0
        {"fffff", kit::Color::black()},
        {"fff", kit::Color::black()},
        {"", kit::Color::black()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Tools::getColor(c.hex), c.color) << c.hex;
    }
}

// isStringIsNULL is true for a missing entry, for null, for the empty text and for every non-text
// value (numbers, booleans, arrays, objects). Any text with at least one character, even "0" or a
// single space, gives false.
TEST(Tools, IsStringIsNullIsFalseOnlyForANonEmptyText) {
    const kit::Value dictionary = {{"text", "0"}, {"null", nullptr}};
    // The missing key yields no value from objectForKeyOrNil, so this checks the no-value case as
    // that function returns it.
    EXPECT_TRUE(Tools::isStringIsNULL(NotNullDictionary::objectForKeyOrNil(dictionary, "missing")));
    EXPECT_TRUE(Tools::isStringIsNULL(nullptr));
    for (const kit::Value& value : {kit::Value(), kit::Value(""), kit::Value(5), kit::Value(true),
                                    kit::Value::array(), kit::Value::object()}) {
        EXPECT_TRUE(Tools::isStringIsNULL(value)) << value.dump();
    }
    for (const kit::Value& value : {kit::Value("0"), kit::Value(" "), kit::Value("天")}) {
        EXPECT_FALSE(Tools::isStringIsNULL(value)) << value.dump();
    }
}

// objectForKeyOrNil gives no value for a null entry, a missing key or a container that is not an
// object. It still keeps entries that look empty, such as 0 and the empty text.
TEST(NotNullDictionary, NullAndMissingEntriesAreNone) {
    const kit::Value dictionary = {{"null", nullptr}, {"zero", 0}, {"empty", ""}};
    EXPECT_EQ(NotNullDictionary::objectForKeyOrNil(dictionary, "null"), nullptr);
    EXPECT_EQ(NotNullDictionary::objectForKeyOrNil(dictionary, "missing"), nullptr);
    EXPECT_EQ(NotNullDictionary::objectForKeyOrNil(kit::Value::array({1}), "zero"), nullptr);
    // The ASSERT stops the test before the dereferences below if no value came back.
    ASSERT_NE(NotNullDictionary::objectForKeyOrNil(dictionary, "zero"), nullptr);
    EXPECT_EQ(*NotNullDictionary::objectForKeyOrNil(dictionary, "zero"), 0);
    EXPECT_EQ(*NotNullDictionary::objectForKeyOrNil(dictionary, "empty"), "");
}

// filePath builds the name under the documents folder and creates an empty owner-only (0600) file
// if none is there. A second call returns the same path and does not truncate what the file holds.
TEST(Tools, FilePathMakesAnEmptyFileInTheDocumentsFolderOnce) {
    kit::ScopedDataFolder sandbox;
    const std::string path = Tools::filePath("weatherData.plist");
    EXPECT_EQ(fs::path(path), kit::Folders::documentsFolder() / "weatherData.plist");
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);

    EXPECT_EQ(storetest::modeOf(path), 0600u);

    // Writing content before the second call shows that an existing file is left as it is.
    storetest::writeText(path, "kept");
    EXPECT_EQ(Tools::filePath("weatherData.plist"), path);
    EXPECT_EQ(storetest::readText(path), "kept");
}

// Each name would resolve outside the documents folder: an absolute path, parent steps, or a
// leading double slash. For each, filePath must return an empty text, create nothing outside, and
// log a line containing the refusal marker.
TEST(Tools, FilePathRefusesNamesThatLeaveTheDocumentsFolder) {
    kit::ScopedDataFolder sandbox;
    const fs::path documents = kit::Folders::documentsFolder();
    const fs::path outside = sandbox.path() / "outside.plist";
    for (const std::string& name :
         {outside.string(), std::string("../outside.plist"), std::string(".."),
          std::string("sub/../../outside.plist"), std::string("//outside.plist")}) {
        SCOPED_TRACE(name);
        // A new LogCapture for each name, so every refusal has to log on its own.
        kit::LogCapture log;
        EXPECT_EQ(Tools::filePath(name), "");
        EXPECT_FALSE(fs::exists(outside));
        EXPECT_TRUE(log.contains("已拒绝"));
    }
    // A name with dots that is not a parent step stays inside.
    EXPECT_EQ(fs::path(Tools::filePath("..history.plist")), documents / "..history.plist");
    EXPECT_TRUE(fs::exists(documents / "..history.plist"));
}

// Lays out a 512 KiB plist and three one-byte files in documents, plus a 1 MiB picture under
// Caches/images.
TEST(Tools, CacheSizeAndDeletionByExtension) {
    kit::ScopedDataFolder sandbox;
    const fs::path documents = kit::Folders::documentsFolder();
    const fs::path caches = sandbox.path() / "Caches";
    fs::create_directories(caches / "images");
    storetest::writeText(documents / "a.plist", std::string(512 * 1024, 'a'));
    storetest::writeText(documents / "b.txt", "b");
    storetest::writeText(documents / "c.jpg", "c");
    storetest::writeText(documents / "d.PLIST", "d");
    storetest::writeText(caches / "images" / "e.png", std::string(1024 * 1024, 'e'));

    // The expected "1.5MB" comes from 512 KiB plus 1 MiB, so both the documents folder and Caches,
    // subfolders included, count toward the sum.
    EXPECT_EQ(Tools::sumHuanCun(), "1.5MB");
    EXPECT_EQ(Tools::fileSizeAtPathOC((documents / "b.txt").string()), 1u);
    EXPECT_EQ(Tools::fileSizeAtPathOC((documents / "missing").string()), 0u);

    Tools::deletePlist();
    EXPECT_FALSE(fs::exists(documents / "a.plist"));
    // The extension match is case-sensitive: d.PLIST survives deletePlist.
    EXPECT_TRUE(fs::exists(documents / "d.PLIST"));
    Tools::deleteTxt();
    EXPECT_FALSE(fs::exists(documents / "b.txt"));
    Tools::deleteJpg();
    EXPECT_FALSE(fs::exists(documents / "c.jpg"));
    // By this point Caches has been emptied, its subfolder included, while the Caches folder
    // itself remains.
    EXPECT_TRUE(fs::exists(caches));
    EXPECT_TRUE(fs::is_empty(caches));
}

// isValidateEmail accepts a local part of letters, digits and . - _ % +, then one '@', then a
// dotted domain. The domain's last part must be two to four letters, so "c", "comes" and "c0m"
// fail.
TEST(Tools, SmallTextChecks) {
    for (const char* valid : {"a.b-c_d%e+f@example.com", "x@mail.example.cn", "A@B.Info"}) {
        EXPECT_TRUE(Tools::isValidateEmail(valid)) << valid;
    }
    for (const char* invalid :
         {"", "@example.com", "a@", "a@example", "a@.com", "a@example.c", "a@example.comes",
          "a b@example.com", "a@b@example.com", "a@example.c0m"}) {
        EXPECT_FALSE(Tools::isValidateEmail(invalid)) << invalid;
    }
    // A 300000-character text with nothing after the '@' must still be rejected.
    EXPECT_FALSE(Tools::isValidateEmail(std::string(300000, 'a') + "@"));

    // The check is that every character is a digit, which the empty text meets and a minus sign
    // does not.
    EXPECT_TRUE(Tools::isValidateNumber(""));
    EXPECT_TRUE(Tools::isValidateNumber("0123456789"));
    EXPECT_FALSE(Tools::isValidateNumber("12a"));
    EXPECT_FALSE(Tools::isValidateNumber("-1"));

    // The expected text shows <P>, </P>, <p>, </p>, <BR>, <STRONG>, </STRONG> and &nbsp; removed,
    // while a lower-case <br> is kept.
    EXPECT_EQ(Tools::deleteStr("<P>Hello</P><BR><STRONG>big</STRONG>&nbsp;<p>x</p><br>"),
              "Hellobigx<br>");
    // Keeps the leading digits of a text, and gives "0" for a null value.
    EXPECT_EQ(Tools::nullStringCovnertZeroInt("12abc"), "12");
    EXPECT_EQ(Tools::nullStringCovnertZeroInt(kit::Value()), "0");
}

// versionIdFrom reads VERSION_ID from an os-release style file and strips double or single quotes.
// It gives no value when the key is absent, the value is empty or the file is missing.
TEST(ToolsSystem, VersionAndHardwareAddressFromSystemFiles) {
    kit::ScopedDataFolder sandbox;
    const fs::path root = sandbox.path().parent_path();

    struct Case {
        std::string content;
        std::optional<std::string> version;
    };
    const std::vector<Case> releases = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "12"},
        {"VERSION_ID=7.1.2\n", "7.1.2"},
        {"VERSION_ID='8.0'\n", "8.0"},
        {"NAME=linux\n", std::nullopt},
        {"VERSION_ID=\"\"\n", std::nullopt},
    };
    for (const auto& c : releases) {
        storetest::writeText(root / "os-release", c.content);
        EXPECT_EQ(ToolsSystem::versionIdFrom(root / "os-release"), c.version) << c.content;
    }
    EXPECT_FALSE(ToolsSystem::versionIdFrom(root / "missing"));
    // getSystemVersion reads the real system, so only a non-empty result can be checked.
    EXPECT_FALSE(Tools::getSystemVersion().empty());

    const fs::path net = root / "net";
    auto interface = [&](const char* name, const char* type, const char* address) {
        fs::create_directories(net / name);
        storetest::writeText(net / name / "type", std::string(type) + "\n");
        storetest::writeText(net / name / "address", std::string(address) + "\n");
    };
    // The net folder does not exist yet, so no address is found.
    EXPECT_FALSE(ToolsSystem::macAddressFrom(net));
    // Loopback (type 772), an all-zero address and an unparsable address are all passed over, so
    // there is still no address after these three.
    interface("lo", "772", "00:00:00:00:00:00");
    interface("a0", "1", "00:00:00:00:00:00");  // no address of its own
    interface("b0", "1", "not an address");
    EXPECT_FALSE(ToolsSystem::macAddressFrom(net));
    interface("wlan0", "1", "aa:bb:cc:dd:ee:ff");
    interface("eth0", "1", "00:1a:2b:03:4c:5d");
    // eth0's address is returned rather than wlan0's. Each byte is written in upper-case hex
    // without its leading zero, so 00:1a:2b:03:4c:5d becomes 0:1A:2B:3:4C:5D.
    EXPECT_EQ(ToolsSystem::macAddressFrom(net), "0:1A:2B:3:4C:5D");
}

}  // namespace
