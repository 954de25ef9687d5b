/*
 * Tests the NuBrisa SQLite store through its static calls: user rows in sys_user, device rows in
 * sys_device and user-device links in sys_device_user_rela. Helpers turn arrays of eighteen device
 * values into the long positional insert calls and read a row's fields back in the same order, so
 * a value landing in the wrong column shows as a mismatch. The tests cover how values bind as
 * text, quoted input, finders, each update's columns, NULL columns, link lists, writes refused by
 * a read-only or locked database, and a database whose tables are gone.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "NuBrisaTestSupport.h"
#include "app/store/NuBrisa.h"
#include "kit/core/Log.h"

namespace {

using nubrisatest::exec;
using nubrisatest::queryText;
using Text = NuBrisa::Text;

// The eighteen device values in the insert's keyword order.
using DeviceValues = std::array<NuBrisaText, 18>;

// Index i of the array goes to the i-th keyword of the method name; the result is whether the
// insert reached the database.
bool insertDevice(const DeviceValues& v) {
    return NuBrisa::
        insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
            v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13],
            v[14], v[15], v[16], v[17]);
}

// A device whose every value is its own, so a value in the wrong column shows.
DeviceValues distinctDevice(const std::string& id) {
    // Only deviceId, index 3, is the bare id, so finding by id works; distinctDevice("7") gives
    // deviceName "name-7" and deviceMode "mode-7".
    return {"begin-" + id,   "end-" + id,      "card-" + id,   id,
            "mac-" + id,     "model-" + id,    "name-" + id,   "sn-" + id,
            "message-" + id, "recharge-" + id, "status-" + id, "tips-" + id,
            "total-" + id,   "used-" + id,     "start-" + id,  "finish-" + id,
            "people-" + id,  "mode-" + id};
}

// The row's eighteen device fields in the same keyword order.
std::array<Text, 18> deviceFields(const NuBrisa& row) {
    // Must list fields in the insert's keyword order: index 3 is deviceId, 6 deviceName, 16
    // peopleNumber and 17 deviceMode, the indices the tests below write by number.
    return {row.beginTime,   row.endTime,      row.cardType,   row.deviceId,  row.deviceMac,
            row.deviceModel, row.deviceName,   row.deviceSn,   row.message,   row.rechargeId,
            row.status,      row.tips,         row.totalCount, row.usedCount, row.startTime,
            row.finishTime,  row.peopleNumber, row.deviceMode};
}

std::array<Text, 18> expectedFields(const DeviceValues& values) {
    std::array<Text, 18> fields;
    // Converts each value with text(), so expectations compare as the Text that row fields hold.
    for (std::size_t i = 0; i < values.size(); ++i) fields[i] = values[i].text();
    return fields;
}

// Only id, login name, password and phone vary; the other thirteen texts are fixed words such as
// "city".
bool insertUser(std::int32_t id, const NuBrisaText& name, const NuBrisaText& password,
                const NuBrisaText& phone) {
    return NuBrisa::
        insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            id, name, password, "nick", "created", "changed", "last", "real", "sig", "icon",
            "birthday", "sex", phone, "car", "country", "city", "district");
}

bool updateUser(std::int32_t id, const NuBrisaText& name, const NuBrisaText& password,
                const NuBrisaText& phone) {
    // The fixed texts end in 2, so an applied update shows as, for example, city becoming "city2".
    return NuBrisa::
        updateNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            id, name, password, "nick2", "created2", "changed2", "last2", "real2", "sig2", "icon2",
            "birthday2", "sex2", phone, "car2", "country2", "city2", "district2");
}

class NuBrisaStore : public nubrisatest::StoreTest {};

TEST_F(NuBrisaStore, DeviceRowReadsBackFieldForField) {
    const DeviceValues device = distinctDevice("7");
    kit::LogCapture log;
    ASSERT_TRUE(insertDevice(device));
    EXPECT_TRUE(log.contains("数据添加成功"));

    auto row = NuBrisa::fandDeviceForDeviceId("7");
    ASSERT_TRUE(row);
    EXPECT_EQ(deviceFields(*row), expectedFields(device));
    // A device row leaves the user fields as the empty row has them.
    EXPECT_EQ(row->user_id, 0);
    EXPECT_FALSE(row->login_name);

    // Every column holds the value named after it, so the "select *" order is the schema's.
    EXPECT_EQ(queryText("select people_number from sys_device"), "people-7");
    EXPECT_EQ(queryText("select finishTime from sys_device"), "finish-7");

    // Device-name lookup matches the exact stored text; a neighbouring id's name and id find
    // nothing.
    EXPECT_TRUE(NuBrisa::fandIsDeviceName("name-7"));
    EXPECT_FALSE(NuBrisa::fandIsDeviceName("name-8"));
    EXPECT_FALSE(NuBrisa::fandDeviceForDeviceId("8"));
}

TEST_F(NuBrisaStore, ValuesBindAsTextByTheBindingRules) {
    const kit::Value reply = {{"id", 5}, {"none", nullptr}};
    struct Case {
        const char* what;
        NuBrisaText value;
        std::string stored;
    };
    // Worked by the table: integers and millisecond times, even as a double, store their digits
    // without exponent or .0, 1e20 is written in full, 0.0000001 keeps plain decimals, -0.0 stores
    // "0", and null, missing or empty values store the empty text.
    const std::vector<Case> cases = {
        {"integer", 5, "5"},
        {"JSON integer", reply["id"], "5"},
        {"JSON null", reply["none"], ""},
        {"absent entry", kit::lookup(reply, "missing"), ""},
        {"none", std::optional<std::string>(), ""},
        {"millisecond time", kit::Value(1418474445000LL), "1418474445000"},
        {"millisecond time as a double", kit::Value(1418474445000.0), "1418474445000"},
        {"large double", 1e20, "100000000000000000000"},
        {"fraction", kit::Value(0.5), "0.5"},
        {"small fraction", 0.0000001, "0.0000001"},
        {"negative zero", -0.0, "0"},
        {"Chinese vehicle name", "京A·88888 我的车", "京A·88888 我的车"},
        {"text with a NUL kept whole", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    // A fresh deviceId per case, d1 to d13, so each lookup finds that case's row and not an
    // earlier one.
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string deviceId = "d" + std::to_string(++id);
        DeviceValues device = distinctDevice(deviceId);
        device[6] = c.value;   // deviceName
        // Two columns far apart in the insert both take the value, so one conversion is checked at
        // two positions.
        device[16] = c.value;  // peopleNumber
        ASSERT_TRUE(insertDevice(device));
        auto row = NuBrisa::fandDeviceForDeviceId(deviceId);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->deviceName, c.stored);
        EXPECT_EQ(row->peopleNumber, c.stored);
        // Bound as text, never as a number or NULL.
        EXPECT_EQ(queryText("select typeof(deviceName) from sys_device where deviceId = '" +
                            deviceId + "'"),
                  "text");
    }
    ASSERT_TRUE(insertUser(42, "13800138000", "digest", "phone"));
    // The user id, unlike the texts, is stored as an integer.
    EXPECT_EQ(queryText("select typeof(user_id) from sys_user"), "integer");
}

TEST_F(NuBrisaStore, QuotesAndSqlInValuesAreOnlyData) {
    const std::vector<std::string> names = {
        "Robert'); DROP TABLE sys_device;--",
        "\"quoted\" O'Brien's car",
        "x' OR '1'='1",
        "%_ wildcard?",
    };
    // Each name goes into deviceName of its own device, ids 1 to 4, so the read-back loop pairs
    // them by counting again.
    int id = 0;
    for (const auto& name : names) {
        DeviceValues device = distinctDevice(std::to_string(++id));
        device[6] = name;
        ASSERT_TRUE(insertDevice(device)) << name;
    }
    id = 0;
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // Found by exact text: quotes come back unchanged, and % and _ match only themselves.
        EXPECT_TRUE(NuBrisa::fandIsDeviceName(name));
        auto row = NuBrisa::fandDeviceForDeviceId(std::to_string(++id));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->deviceName, name);
    }
    // A text that would widen a pasted query finds nothing here.
    EXPECT_FALSE(NuBrisa::fandIsDeviceName("' OR '1'='1"));
    EXPECT_FALSE(NuBrisa::fandloginName("' OR 1=1 --"));
    // Still four rows and the table present: no name ran as a statement.
    EXPECT_EQ(queryText("select count(*) from sys_device"), "4");
}

TEST_F(NuBrisaStore, UserRowsInsertFindAndUpdate) {
    ASSERT_TRUE(insertUser(12, "13800138000", "e14fcd72fc01736928c70c08a0328de5", "13900000000"));

    auto row = NuBrisa::fandloginName("13800138000");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->user_id, 12);
    EXPECT_EQ(row->login_name, "13800138000");
    EXPECT_EQ(row->password, "e14fcd72fc01736928c70c08a0328de5");
    EXPECT_EQ(row->phone_number, "13900000000");
    // Only those four are read; the other user texts are present and empty.
    for (const Text* text :
         {&row->nickname, &row->create_time, &row->last_change_pwd_time, &row->last_login_time,
          &row->real_name, &row->signature, &row->photo_icon_url, &row->birthday, &row->sex,
          &row->car_type, &row->country, &row->city, &row->district}) {
        EXPECT_EQ(*text, "");
    }
    // Device fields stay absent on a user row, not empty.
    EXPECT_FALSE(row->deviceId);

    EXPECT_FALSE(NuBrisa::fandloginName("13800000000"));
    // Name and id checks answer only whether a row with exactly that value exists.
    EXPECT_TRUE(NuBrisa::fandIsUserName("13800138000"));
    EXPECT_FALSE(NuBrisa::fandIsUserName("13800000000"));
    EXPECT_TRUE(NuBrisa::fandIsUserId(12));
    EXPECT_FALSE(NuBrisa::fandIsUserId(13));

    kit::LogCapture log;
    ASSERT_TRUE(updateUser(12, "13800138000", "newdigest", "13700000000"));
    EXPECT_TRUE(log.contains("数据更新成功"));
    EXPECT_EQ(NuBrisa::fandloginName("13800138000")->password, "newdigest");
    // city and district, never read by the finder, show the update through queryText.
    EXPECT_EQ(queryText("select city from sys_user where user_id = 12"), "city2");
    EXPECT_EQ(queryText("select district from sys_user where user_id = 12"), "district2");

    // An update of a user who has no row changes nothing and still succeeds.
    EXPECT_TRUE(updateUser(99, "other", "x", "y"));
    // Still one row: the update of user 99 inserted nothing.
    EXPECT_EQ(queryText("select count(*) from sys_user"), "1");
    EXPECT_FALSE(NuBrisa::fandIsUserName("other"));
}

// The finder reads only four user columns, so the other thirteen are checked by name: a value
// written into its neighbour's column would otherwise go unseen.
TEST_F(NuBrisaStore, UserWritesPutEveryValueInItsNamedColumn) {
    // In the insert's and update's keyword order after the id, so values[i] is meant for
    // columns[i].
    const std::vector<std::string> columns = {"login_name",
                                              "password",
                                              "nickname",
                                              "create_time",
                                              "last_change_pwd_time",
                                              "last_login_time",
                                              "real_name",
                                              "signature",
                                              "photo_icon_url",
                                              "birthday",
                                              "sex",
                                              "phone_number",
                                              "car_type",
                                              "country",
                                              "city",
                                              "district"};
    auto valuesFor = [&](const std::string& suffix) {
        std::vector<std::string> values;
        for (const auto& column : columns) values.push_back(column + suffix);
        return values;
    };
    auto expectRow = [&](const std::vector<std::string>& values) {
        // The id is checked once; every text column is then read by name, so two swapped columns
        // fail with that column's name.
        EXPECT_EQ(queryText("select user_id from sys_user"), "12");
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(queryText("select " + columns[i] + " from sys_user where user_id = 12"),
                      values[i])
                << columns[i];
        }
    };

    const auto inserted = valuesFor("-1");
    const auto& v = inserted;
    ASSERT_TRUE(
        NuBrisa::
            insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                12, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                v[13], v[14], v[15]));
    expectRow(inserted);

    const auto updated = valuesFor("-2");
    const auto& u = updated;
    ASSERT_TRUE(
        NuBrisa::
            updateNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
                12, u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12],
                u[13], u[14], u[15]));
    expectRow(updated);
}

// Login names are not unique: both inserts succeed, and the finder returns user 1, the row
// inserted first.
TEST_F(NuBrisaStore, AUserInsertedTwiceIsFoundByItsFirstRow) {
    ASSERT_TRUE(insertUser(1, "13800138000", "first", "p1"));
    ASSERT_TRUE(insertUser(2, "13800138000", "second", "p2"));
    EXPECT_EQ(queryText("select count(*) from sys_user"), "2");
    EXPECT_EQ(NuBrisa::fandloginName("13800138000")->user_id, 1);
}

TEST_F(NuBrisaStore, NullColumnsReadAsEmptyTextAndUserIdZero) {
    // Raw SQL writes real NULLs, which the store's own inserts turn into empty text.
    exec("insert into sys_user(user_id, login_name) values(NULL, 'nulls')");
    exec("insert into sys_device(deviceId) values('n1')");
    exec("insert into sys_device_user_rela(user_id, device_id, create_time) values(3, NULL, NULL)");

    auto user = NuBrisa::fandloginName("nulls");
    ASSERT_TRUE(user);
    // A NULL user_id reads as 0 and NULL texts as empty, not absent.
    EXPECT_EQ(user->user_id, 0);
    EXPECT_EQ(user->password, "");
    EXPECT_EQ(user->phone_number, "");

    auto device = NuBrisa::fandDeviceForDeviceId("n1");
    ASSERT_TRUE(device);
    auto fields = deviceFields(*device);
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields[i], i == 3 ? "n1" : "") << "field " << i;

    auto links = NuBrisa::fandDeviceForUserId(3);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 1u);
    EXPECT_EQ((*links)[0].deviceId, "");
    EXPECT_EQ((*links)[0].create_time, "");
}

TEST_F(NuBrisaStore, DeviceUpdatesWriteTheirOwnColumns) {
    ASSERT_TRUE(insertDevice(distinctDevice("7")));

    // The sixteen-value update rewrites the card record and keeps the vehicle's own settings.
    const DeviceValues next = distinctDevice("7x");
    kit::LogCapture log;
    // deviceId "7" picks the row; the other fifteen values come from distinctDevice("7x"), so
    // changed fields read "-7x" while peopleNumber and deviceMode keep "people-7" and "mode-7".
    ASSERT_TRUE(
        NuBrisa::
            updateNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime(
                next[0], next[1], next[2], "7", next[4], next[5], next[6], next[7], next[8],
                next[9], next[10], next[11], next[12], next[13], next[14], next[15]));
    EXPECT_TRUE(log.contains("数据更新成功"));
    auto row = NuBrisa::fandDeviceForDeviceId("7");
    ASSERT_TRUE(row);
    auto expected = expectedFields(next);
    expected[3] = "7";
    expected[16] = "people-7";
    expected[17] = "mode-7";
    EXPECT_EQ(deviceFields(*row), expected);

    // The settings update touches passengers and mode only.
    log.clear();
    // Only indices 16 and 17 change, to "2" and "L4"; the card fields keep their -7x texts.
    ASSERT_TRUE(NuBrisa::updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode("7", "2", "L4"));
    EXPECT_TRUE(log.contains("2数据更新成功"));
    row = NuBrisa::fandDeviceForDeviceId("7");
    expected[16] = "2";
    expected[17] = "L4";
    EXPECT_EQ(deviceFields(*row), expected);

    // The card-record update writes eight columns and leaves tips as it was.
    ASSERT_TRUE(
        NuBrisa::
            updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
                "b", "e", "1", "2", "new tips", "10", "3", "s", "f", "7"));
    row = NuBrisa::fandDeviceForDeviceId("7");
    expected[0] = "b";
    expected[1] = "e";
    expected[2] = "1";
    expected[8] = "2";
    expected[12] = "10";
    expected[13] = "3";
    expected[14] = "s";
    expected[15] = "f";
    EXPECT_EQ(deviceFields(*row), expected);
    EXPECT_EQ(row->tips, "tips-7x");

    // No row of that id: nothing changes, and the update still succeeds.
    EXPECT_TRUE(NuBrisa::updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode("8", "1", "L1"));
    // Still one device row: nothing was inserted for id 8.
    EXPECT_EQ(queryText("select count(*) from sys_device"), "1");
}

TEST_F(NuBrisaStore, LinksAreListedInOrderAndTestedByUserAndPair) {
    auto none = NuBrisa::fandDeviceForUserId(12);
    ASSERT_TRUE(none);  // an empty list, not none
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(NuBrisa::fandIsUserIds(12));

    ASSERT_TRUE(NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(12, "7", ""));
    ASSERT_TRUE(NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(13, "7", "t"));
    // The device id may be an integer; 3 is stored so that it matches the text "3" below.
    ASSERT_TRUE(NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(12, 3, "2014"));

    EXPECT_TRUE(NuBrisa::fandIsUserIds(12));
    EXPECT_TRUE(NuBrisa::fandIsUserId_deviceId(12, "7"));
    EXPECT_TRUE(NuBrisa::fandIsUserId_deviceId(12, "3"));
    EXPECT_FALSE(NuBrisa::fandIsUserId_deviceId(13, "3"));

    // Listed in insertion order and only for user 12, so user 13's link to device 7 is absent.
    auto links = NuBrisa::fandDeviceForUserId(12);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0].user_id, 12);
    EXPECT_EQ((*links)[0].deviceId, "7");
    EXPECT_EQ((*links)[0].create_time, "");
    EXPECT_EQ((*links)[1].deviceId, "3");
    EXPECT_EQ((*links)[1].create_time, "2014");
}

TEST(NuBrisaRow, MakersSetTheirFieldsInArgumentOrder) {
    // Texts start absent, not empty, unlike the empty texts that NULL columns read as.
    NuBrisa empty;
    EXPECT_EQ(empty.user_id, 0);
    EXPECT_FALSE(empty.login_name);
    EXPECT_FALSE(empty.deviceId);

    auto device = NuBrisa::
        initWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
            "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
            "16", "17");
    std::array<Text, 18> expected;
    // Arguments "0" to "17" land in fields 0 to 17, so any swap shows as a wrong digit.
    for (int i = 0; i < 18; ++i) expected[i] = std::to_string(i);
    EXPECT_EQ(deviceFields(device), expected);
    EXPECT_FALSE(device.login_name);

    auto user = NuBrisa::
        initWithUsedID_loginName_password_niceName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
            9, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15",
            "16");
    const std::array<Text, 16> userTexts = {user.login_name,
                                            user.password,
                                            user.nickname,
                                            user.create_time,
                                            user.last_change_pwd_time,
                                            user.last_login_time,
                                            user.real_name,
                                            user.signature,
                                            user.photo_icon_url,
                                            user.birthday,
                                            user.sex,
                                            user.phone_number,
                                            user.car_type,
                                            user.country,
                                            user.city,
                                            user.district};
    // Texts get "1" to "16" in order after the id 9; the niceName argument fills nickname.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(userTexts[i], std::to_string(i + 1));
    EXPECT_EQ(user.user_id, 9);
    EXPECT_FALSE(user.deviceId);

    auto link = NuBrisa::initWithUsedID_DeviceId_createTime(4, "7", "t");
    EXPECT_EQ(link.user_id, 4);
    EXPECT_EQ(link.deviceId, "7");
    EXPECT_EQ(link.create_time, "t");
}

// Every write of the store, each answering whether it reached the database.
struct Write {
    const char* name;
    bool (*run)();
};

const std::vector<Write>& allWrites() {
    // Built once on first use; names containing "insert" mark the inserts, which the table-less
    // test treats apart.
    static const std::vector<Write> writes = {
        {"user insert", [] { return insertUser(20, "13500000000", "d", "p"); }},
        {"user update", [] { return updateUser(12, "changed", "d", "p"); }},
        {"device insert", [] { return insertDevice(distinctDevice("9")); }},
        {"device update",
         [] {
             const DeviceValues v = distinctDevice("changed");
             return NuBrisa::
                 updateNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime(
                     v[0], v[1], v[2], "7", v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12],
                     v[13], v[14], v[15]);
         }},
        {"settings update",
         [] { return NuBrisa::updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode("7", "2", "L4"); }},
        {"card update",
         [] {
             return NuBrisa::
                 updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
                     "b", "e", "1", "2", "t", "10", "3", "s", "f", "7");
         }},
        {"link insert",
         [] { return NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(12, "9", ""); }},
    };
    return writes;
}

// Ways a database refuses writes while its file is there and readable.
enum class Refusal { ReadOnlyConnection, LockedByAnotherConnection };

const char* nameOf(Refusal refusal) {
    return refusal == Refusal::ReadOnlyConnection ? "ReadOnlyConnection"
                                                  : "LockedByAnotherConnection";
}

// Lets gtest print the parameter by name in failure messages.
void PrintTo(Refusal refusal, std::ostream* out) { *out << nameOf(refusal); }

class NuBrisaRefusedWrites : public nubrisatest::StoreTest,
                             public testing::WithParamInterface<Refusal> {};

TEST_P(NuBrisaRefusedWrites, AnswerNoAndLogAndChangeNothing) {
    // One row in each table, so the counts after the refused writes show that none got through.
    ASSERT_TRUE(insertUser(12, "13800138000", "digest", "phone"));
    ASSERT_TRUE(insertDevice(distinctDevice("7")));
    ASSERT_TRUE(NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(12, "7", ""));

    sqlite3* other = nullptr;
    if (GetParam() == Refusal::ReadOnlyConnection) {
        // query_only is set through exec, after which every write below is expected to fail.
        exec("PRAGMA query_only = 1");
    } else {
        // Locked case: a second connection opens the same file and holds an exclusive transaction,
        // so the store cannot take the lock it needs to write.
        ASSERT_EQ(
            sqlite3_open_v2(DB::databasePath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }

    for (const Write& write : allWrites()) {
        SCOPED_TRACE(write.name);
        kit::LogCapture log;
        // Each write answers false and logs the line with 失败，SQL语句 = and its statement, never 成功.
        EXPECT_FALSE(write.run());
        EXPECT_FALSE(log.contains("成功"));
        EXPECT_TRUE(log.contains("失败，SQL语句 = "));
    }

    // other is set only in the locked case; each refusal is undone before the counts and finders
    // below read the database.
    if (other) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    } else {
        exec("PRAGMA query_only = 0");
    }
    EXPECT_EQ(queryText("select count(*) from sys_user"), "1");
    EXPECT_EQ(queryText("select count(*) from sys_device"), "1");
    EXPECT_EQ(queryText("select count(*) from sys_device_user_rela"), "1");
    EXPECT_EQ(NuBrisa::fandloginName("13800138000")->password, "digest");
    // Password and deviceMode keep their first values, so neither update reached its row.
    EXPECT_EQ(NuBrisa::fandDeviceForDeviceId("7")->deviceMode, "mode-7");
}

INSTANTIATE_TEST_SUITE_P(Cases, NuBrisaRefusedWrites,
                         testing::Values(Refusal::ReadOnlyConnection,
                                         Refusal::LockedByAnotherConnection),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

TEST(NuBrisaWithoutTables, EveryOperationFailsAndAllButTheInsertsLog) {
    kit::ScopedDataFolder sandbox;
    // The three tables gone from the open database (a file without them is set aside when it
    // is opened, so they go once it is open), before any statement of the store was prepared.
    DB::closeDb();
    nubrisatest::exec(
        "drop table sys_user; drop table sys_device; drop table sys_device_user_rela;"
        "create table unrelated(x)");

    for (const Write& write : allWrites()) {
        SCOPED_TRACE(write.name);
        kit::LogCapture log;
        EXPECT_FALSE(write.run());
        // Tells the inserts apart by the names given in allWrites.
        const bool isInsert = std::string(write.name).find("insert") != std::string::npos;
        // Each write other than an insert logs the line ending "= 1"; the inserts log none of it.
        EXPECT_EQ(log.contains("数据库打开失败，SQL语句 = 1"), !isInsert);
        EXPECT_FALSE(log.contains("成功"));
    }

    kit::LogCapture log;
    // Each finder answers false or none and logs one line, eight lines in all, checked together
    // below.
    EXPECT_FALSE(NuBrisa::fandloginName("a"));
    EXPECT_FALSE(NuBrisa::fandIsUserId(1));
    EXPECT_FALSE(NuBrisa::fandIsUserName("a"));
    EXPECT_FALSE(NuBrisa::fandIsDeviceName("a"));
    EXPECT_FALSE(NuBrisa::fandDeviceForDeviceId("a"));
    EXPECT_FALSE(NuBrisa::fandIsUserId_deviceId(1, "a"));
    EXPECT_FALSE(NuBrisa::fandIsUserIds(1));
    EXPECT_FALSE(NuBrisa::fandDeviceForUserId(1));  // none, not an empty list
    EXPECT_EQ(log.lines(), std::vector<std::string>(8, "数据库打开失败，SQL语句 = 1"));
    // Closes the database before the sandbox folder goes out of scope.
    DB::closeDb();
}

}  // namespace
