/*
 * Tests PropertyList, which converts Value trees to and from XML and binary property lists, and
 * reads and writes plist files. Round trips use sampleRecord, which covers each supported kind of
 * value. The other tests feed in damaged, deeply nested or crafted input, built with
 * storetest::BinaryPlist, nestedXml and nestedBinaryArrays, and expect parse or readFile to answer
 * nothing with a specific error text. Nesting is checked against kit::kMaxNesting on both reading
 * and writing, and a failed writeFile must leave the earlier file in place.
 */
#include "kit/store/PropertyList.h"
#include "kit/core/Nesting.h"
#include "kit/store/ScopedDataFolder.h"
#include "StoreTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

using kit::Bytes;
using kit::PropertyList;
using kit::Value;
using storetest::BinaryPlist;

namespace {

// The record mixes CJK text, an integer beyond 32 bits, a negative, reals including a whole one,
// both booleans, XML special characters, an empty string, raw bytes, and nested arrays and
// dictionaries, including an empty object.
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
    // The folder is created here, so the test does not rely on writeFile to make it.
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
    // The file begins with the XML declaration, so writeFile writes XML and not binary.
    EXPECT_EQ(storetest::readText(path).rfind("<?xml", 0), 0u);
    EXPECT_EQ(storetest::modeOf(path), 0600u);
    // Only the file itself is left in the folder: no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(sandbox.path()), {}), 1);
}

TEST(PropertyList, BinaryRoundTripKeepsEveryType) {
    auto binary = PropertyList::toBinary(sampleRecord());
    ASSERT_TRUE(binary);
    // The first eight bytes must be the binary property-list signature.
    EXPECT_EQ(std::string(binary->begin(), binary->begin() + 8), "bplist00");
    auto back = PropertyList::parse(*binary);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleRecord());
}

TEST(PropertyList, NullEntriesAreLeftOutAndNullAtTheTopIsAnError) {
    // Null values are dropped on write, in a dictionary and in an array alike: {1, null, 2} reads
    // back as {1, 2}.
    auto xml = PropertyList::toXml(Value{{"kept", "x"}, {"gone", nullptr}, {"list", {1, nullptr, 2}}});
    ASSERT_TRUE(xml);
    auto back = PropertyList::parse(std::span(reinterpret_cast<const std::uint8_t*>(xml->data()), xml->size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, (Value{{"kept", "x"}, {"list", {1, 2}}}));

    std::string error;
    // A null Value at the top has no form to write, so toXml fails and fills in the error.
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
    // The date element comes back as the same UTC text, not as a number.
    EXPECT_EQ(*value, (Value{{"when", "2024-05-01T08:30:00Z"}, {"count", -7}, {"name", "净化"}}));
}

// `depth` arrays one inside another.
Value nestedArrays(int depth) {
    // A depth of 1 gives a single empty array; a depth of 3 gives [[[]]].
    Value value = Value::array();
    for (int i = 1; i < depth; ++i) value = Value::array({value});
    return value;
}

// Parses text by viewing its characters as bytes; error is passed through as given.
std::optional<Value> parseText(std::string_view text, std::string* error = nullptr) {
    return PropertyList::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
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
    // None of these values has a property-list form: an unsigned value above the int64 maximum, an
    // embedded NUL, and nesting one level past the limit.
    const Case cases[] = {
        {"unsigned beyond int64", Value{{"n", std::numeric_limits<std::uint64_t>::max()}}},
        {"NUL in text", Value{{"t", std::string("a\0b", 3)}}},
        {"too deep", nestedArrays(kit::kMaxNesting + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PropertyList::writeFile(c.value, path, &error));
        EXPECT_FALSE(error.empty());
        // After each failed write, the earlier file still reads as {"old": 1}.
        EXPECT_EQ(PropertyList::readFile(path), (Value{{"old", 1}}));
    }
}

TEST(PropertyList, DamagedOrMissingInputAnswersNoneWithAReason) {
    kit::ScopedDataFolder sandbox;
    std::filesystem::create_directories(sandbox.path());
    auto binary = *PropertyList::toBinary(sampleRecord());
    std::string deep = "<plist version=\"1.0\">";
    // 1000 arrays deep, which must be refused like the other damaged files.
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
        // Every reason names the file path, so the message points to the damaged file.
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }

    std::string error;
    EXPECT_FALSE(PropertyList::readFile(sandbox.path() / "absent.plist", &error));
    // A missing file's error carries the system's "No such file" text.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // A folder given in place of a file also fails.
    EXPECT_FALSE(PropertyList::readFile(sandbox.path(), &error));
}

TEST(PropertyList, NestingUpToTheLimitReadsAndWritesBackAndDeeperIsRefused) {
    // Two shapes sit exactly at the limit: kMaxNesting arrays, and two dictionaries around
    // kMaxNesting - 2 arrays, so dictionary levels count toward the depth just as array levels do.
    for (const Value& deepest : {nestedArrays(kit::kMaxNesting),
                                 Value{{"a", Value{{"b", nestedArrays(kit::kMaxNesting - 2)}}}}}) {
        auto xml = PropertyList::toXml(deepest);
        auto binary = PropertyList::toBinary(deepest);
        ASSERT_TRUE(xml && binary);
        EXPECT_EQ(parseText(*xml), deepest);
        EXPECT_EQ(PropertyList::parse(*binary), deepest);
    }
    EXPECT_TRUE(PropertyList::parse(storetest::nestedBinaryArrays(kit::kMaxNesting)));
    EXPECT_TRUE(parseText(storetest::nestedXml(kit::kMaxNesting)));

    std::string error;
    EXPECT_FALSE(PropertyList::toBinary(nestedArrays(kit::kMaxNesting + 1), &error));
    EXPECT_FALSE(PropertyList::parse(storetest::nestedBinaryArrays(kit::kMaxNesting + 1), &error));
    // The binary reader and the XML reader both report the same "nested too deeply" text.
    EXPECT_EQ(error, "nested too deeply");
    EXPECT_FALSE(parseText(storetest::nestedXml(kit::kMaxNesting + 1), &error));
    EXPECT_EQ(error, "nested too deeply");
}

// Files that crashed, aborted or hung the process inside libplist, or read back as values that
// cannot be written again. Each is refused with a reason and nothing is built from it.
TEST(PropertyList, HostileFilesAreRefusedBeforeAnythingIsBuilt) {
    BinaryPlist nulKey;
    // A dictionary whose only key is a single UTF-16 NUL character.
    nulKey.dict({nulKey.add(BinaryPlist::utf16(std::u16string(1, u'\0')))},
                {nulKey.add(BinaryPlist::ascii("x"))});
    BinaryPlist asciiNulKey;
    asciiNulKey.dict({asciiNulKey.add(BinaryPlist::ascii(std::string("n\0m", 3)))},
                     {asciiNulKey.add(BinaryPlist::ascii("x"))});
    BinaryPlist nulText;
    nulText.dict({nulText.add(BinaryPlist::ascii("num"))},
                 {nulText.add(BinaryPlist::utf16(std::u16string(u"2\0", 2)))});
    BinaryPlist itself;
    // Array object 0 has one element, and that element refers to object 0 itself.
    itself.array({0});
    // Each array names the next one twice: 2^64 elements once unfolded.
    BinaryPlist doubling;
    // Array i names array i + 1 twice, for i from 0 to 63, and the last references land on the one
    // object added after the loop.
    for (std::size_t i = 0; i < 64; ++i) doubling.array({i + 1, i + 1});
    doubling.add("\x09");
    // Markup that the reader skips must not hide nesting from the measure.
    std::string hidden = "<plist version=\"1.0\">";
    for (int i = 0; i < 600; ++i) {
        // Each repetition hides closing array tags inside an attribute value, a comment and a
        // CDATA section; only the opening tags are real elements.
        hidden += "<array x=\"</array>\"><!-- </array> --><string><![CDATA[</array>]]></string>";
    }
    hidden += "</plist>";

    struct Case {
        const char* name;
        Bytes bytes;
        const char* reason;
    };
    // Turns XML text into bytes for parse.
    auto text = [](std::string_view xml) { return Bytes(xml.begin(), xml.end()); };
    const Case cases[] = {
        {"binary arrays 130,000 deep (900 KB)", storetest::nestedBinaryArrays(130000),
         "nested too deeply"},
        {"XML arrays 250,000 deep", text(storetest::nestedXml(250000)), "nested too deeply"},
        {"XML dictionaries 250,000 deep",
         text(storetest::nestedXml(250000, "dict", "<key>k</key>")), "nested too deeply"},
        {"nesting behind comments, CDATA and quotes", text(hidden), "nested too deeply"},
        {"binary key U+0000 in UTF-16", nulKey.build(2), "a text holds a NUL character"},
        {"binary ASCII key with NUL", asciiNulKey.build(2), "a text holds a NUL character"},
        {"binary text with U+0000", nulText.build(2), "a text holds a NUL character"},
        {"XML text with NUL",
         text("<plist version=\"1.0\"><dict><key>num</key><string>2" + std::string(1, '\0') +
              "</string></dict></plist>"),
         "a text holds a NUL character"},
        {"binary array inside itself", itself.build(), "an object contains itself"},
        {"binary object shared at every level", doubling.build(), "too many elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PropertyList::parse(c.bytes, &error));
        // Failing is not enough: each case must fail with exactly its listed reason.
        EXPECT_EQ(error, c.reason);
    }
}

TEST(PropertyList, ObjectsSharedInBinaryFilesReadAtEachUse) {
    BinaryPlist shared;
    // One string object is referenced twice by a list, and that list is referenced by both keys.
    const std::size_t value = shared.add(BinaryPlist::ascii("L2"));
    const std::size_t list = shared.array({value, value});
    shared.dict({shared.add(BinaryPlist::ascii("a")), shared.add(BinaryPlist::ascii("b"))},
                {list, list});
    // Each reference reads as its own copy, so sharing without a cycle is accepted.
    EXPECT_EQ(PropertyList::parse(shared.build(4)),
              (Value{{"a", {"L2", "L2"}}, {"b", {"L2", "L2"}}}));
}

TEST(PropertyList, LargeIntegersAndFarDatesReadWholeOrAreRefused) {
    auto xml = [](std::string_view element) {
        std::string text = "<plist version=\"1.0\">" + std::string(element) + "</plist>";
        return Bytes(text.begin(), text.end());
    };
    auto binaryDate = [](double sinceReference) {
        // The double's bits follow the one-byte head with the highest byte first; shift 56 takes
        // the top byte.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &sinceReference, sizeof bits);
        std::string head = "\x33";
        for (int shift = 56; shift >= 0; shift -= 8) head += static_cast<char>(bits >> shift);
        BinaryPlist plist;
        plist.add(head);
        return plist.build();
    };
    BinaryPlist wideInteger;  // a 16-byte integer: 2^64 - 1
    wideInteger.add("\x14" + std::string(8, '\0') + std::string(8, '\xFF'));

    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<Value> value;
    };
    const Case cases[] = {
        {"largest signed", xml("<integer>9223372036854775807</integer>"),
         Value(std::numeric_limits<std::int64_t>::max())},
        {"smallest signed", xml("<integer>-9223372036854775808</integer>"),
         Value(std::numeric_limits<std::int64_t>::min())},
        {"minus one", xml("<integer>-1</integer>"), Value(-1)},
        {"2^63", xml("<integer>9223372036854775808</integer>"), std::nullopt},
        {"2^64 - 1", xml("<integer>18446744073709551615</integer>"), std::nullopt},
        {"binary 2^64 - 1", wideInteger.build(), std::nullopt},
        {"after 2038", xml("<date>2100-01-01T00:00:00Z</date>"), Value("2100-01-01T00:00:00Z")},
        {"before 1933", xml("<date>1900-06-15T12:00:00Z</date>"), Value("1900-06-15T12:00:00Z")},
        {"first second past 32 bits", xml("<date>2069-01-19T03:14:08Z</date>"),
         Value("2069-01-19T03:14:08Z")},
        {"binary, part of a second before 2001", binaryDate(-1.5), Value("2000-12-31T23:59:58Z")},
        {"binary, past the year 9999", binaryDate(1e300), std::nullopt},
        {"binary, not a number", binaryDate(std::nan("")), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto value = PropertyList::parse(c.bytes, &error);
        EXPECT_EQ(value, c.value);
        if (!c.value) {
            // Every refused input must also come with a reason.
            EXPECT_FALSE(error.empty());
        }
    }
}

}  // namespace
