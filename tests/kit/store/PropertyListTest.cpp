#include "kit/store/PropertyList.h"
#include "kit/store/ScopedDataFolder.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using kit::PropertyList;
using kit::Value;

namespace {

Value sampleRecord() {
    return Value{
        {"nubrisaCityName", "北京市海淀区"},
        {"nubrisaAQI", 160},
        {"nubrisaLastUpdate", 1714552200000LL},
        {"negative", -42},
        {"ratio", 0.1},
        {"wholeReal", 3.0},
        {"open", true},
        {"closed", false},
        {"markup", "<a href=\"x\">&amp; 'q'</a>"},
        {"empty", ""},
        {"bytes", Value::binary({0x00, 0xFF, 0x10, 0x80})},
        {"list", Value::array({1, "二", Value{{"nested", Value::array({false, 2.5})}}, Value::object()})},
        {"inner", Value{{"deeper", Value{{"text", "空气净化器"}}}}},
    };
}

TEST(PropertyList, XmlFileRoundTripKeepsEveryTypeAndIsOwnerOnly) {
    kit::ScopedDataFolder sandbox;
    std::filesystem::create_directories(sandbox.path());
    auto path = sandbox.path() / "weatherData.plist";
    const Value record = sampleRecord();

    std::string error;
    ASSERT_TRUE(PropertyList::writeFile(record, path, &error)) << error;
    auto back = PropertyList::readFile(path, &error);

    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, record);
    // Whole reals stay reals and integers stay integers.
    EXPECT_TRUE((*back)["wholeReal"].is_number_float());
    EXPECT_TRUE((*back)["nubrisaAQI"].is_number_integer());
    EXPECT_EQ(storetest::readText(path).rfind("<?xml", 0), 0u);
    EXPECT_EQ(storetest::modeOf(path), 0600u);
    // Only the file itself is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.path()), {}), 1);
}

TEST(PropertyList, BinaryRoundTripKeepsEveryType) {
    auto binary = PropertyList::toBinary(sampleRecord());
    ASSERT_TRUE(binary);
    EXPECT_EQ(std::string(binary->begin(), binary->begin() + 8), "bplist00");
    auto back = PropertyList::parse(*binary);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleRecord());
}

TEST(PropertyList, NullEntriesAreLeftOutAndNullAtTheTopIsAnError) {
    auto xml = PropertyList::toXml(Value{{"kept", "x"}, {"gone", nullptr}, {"list", {1, nullptr, 2}}});
    ASSERT_TRUE(xml);
    auto back = PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Value{{"kept", "x"}, {"list", {1, 2}}}));

    std::string error;
    EXPECT_FALSE(PropertyList::toXml(Value(), &error));
    EXPECT_FALSE(error.empty());
}

TEST(PropertyList, ReadsDatesAsUtcTextAndXmlWrittenElsewhere) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>when</key><date>2024-05-01T08:30:00Z</date>
  <key>count</key><integer>-7</integer>
  <key>name</key><string>净化</string>
</dict></plist>)";
    auto value = PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (Value{{"when", "2024-05-01T08:30:00Z"}, {"count", -7}, {"name", "净化"}}));
}

Value nestedArrays(int depth) {
    Value value = Value::array();
    for (int i = 0; i < depth; ++i) value = Value::array({value});
    return value;
}

TEST(PropertyList, ValuesWithoutPropertyListFormAreRefusedAndTheOldFileKept) {
    kit::ScopedDataFolder sandbox;
    std::filesystem::create_directories(sandbox.path());
    auto path = sandbox.path() / "kept.plist";
    ASSERT_TRUE(PropertyList::writeFile(Value{{"old", 1}}, path));

    struct Case {
        const char* name;
        Value value;
    };
    const Case cases[] = {
        {"unsigned beyond int64", Value{{"n", std::numeric_limits<std::uint64_t>::max()}}},
        {"NUL in text", Value{{"t", std::string("a\0b", 3)}}},
        {"too deep", nestedArrays(600)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PropertyList::writeFile(c.value, path, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(PropertyList::readFile(path), (Value{{"old", 1}}));
    }
}

TEST(PropertyList, DamagedOrMissingInputAnswersNoneWithAReason) {
    kit::ScopedDataFolder sandbox;
    std::filesystem::create_directories(sandbox.path());
    auto binary = *PropertyList::toBinary(sampleRecord());
    std::string deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 1000; ++i) deep += "<array>";
    for (int i = 0; i < 1000; ++i) deep += "</array>";
    deep += "</plist>";

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"empty file", ""},
        {"plain text", "not a property list at all"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b"},
        {"unbalanced xml", "<plist><array><string>a</array></plist>"},
        {"truncated binary", std::string(binary.begin(), binary.begin() + binary.size() / 2)},
        {"binary header only", "bplist00"},
        {"binary garbage", "bplist00\x01\x02\x03\x04garbage-garbage-garbage-garbage"},
        {"invalid utf-8", "<plist version=\"1.0\"><string>\xC3\x28</string></plist>"},
        {"nested too deeply", deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = sandbox.path() / "damaged.plist";
        storetest::writeText(path, c.content);
        std::string error;
        EXPECT_FALSE(PropertyList::readFile(path, &error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }

    std::string error;
    EXPECT_FALSE(PropertyList::readFile(sandbox.path() / "absent.plist", &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(PropertyList::readFile(sandbox.path(), &error));
}

}  // namespace
