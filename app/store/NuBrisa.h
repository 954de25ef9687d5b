#pragma once
// The local store's row class and its operations: the only code that runs SQL.
//
// One class serves the three tables sys_user, sys_device and sys_device_user_rela; a row of
// one table leaves the other tables' fields absent. A default-made row is the empty row:
// user_id 0 and every text absent. Rows read from the store never hold an absent text where a
// column was read: a NULL column reads as the empty text.
//
// Every operation takes its one fixed statement, prepared on the connection (DB::openDb) at its
// first use and kept with the connection (DB::preparedStatement), binds its values (never pasting
// them into the SQL), runs it and resets it; no row or result is cached.
// The user id binds as a signed 32-bit integer and every other value as UTF-8 text by the rules
// of NuBrisaText. Answers:
// - inserts and updates: true when the statement ran to completion; false (with a console
//   line, except for an insert that could not even be prepared) when it could not be prepared
//   or did not complete, for instance on a read-only or locked database;
// - existence tests: true when the query yields a row;
// - finders: the first row, or none; the list finder: every row (empty when none matched), or
//   none when the statement could not be prepared.
// A statement that cannot be prepared writes "数据库打开失败，SQL语句 = <SQLite result code>"
// (inserts write nothing); with no database at all (DB::openDb answered nullptr) the code is 14,
// SQLite's "cannot open". Call on the main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/store/NuBrisaText.h"

class NuBrisa {
public:
    using Text = std::optional<std::string>;

    // sys_user, in column order.
    std::int32_t user_id = 0;
    Text login_name;
    // The MD5 text of the password (Tools::md5), never the password itself.
    Text password;
    Text nickname;
    Text create_time;
    Text last_change_pwd_time;
    Text last_login_time;
    Text real_name;
    Text signature;
    Text photo_icon_url;
    Text birthday;
    Text sex;
    Text phone_number;
    Text car_type;
    Text country;
    Text city;
    Text district;

    // sys_device (peopleNumber is the column people_number, deviceMode device_mode). A link
    // row keeps its device_id in deviceId.
    Text beginTime;
    Text endTime;
    Text cardType;
    Text deviceId;
    Text deviceMac;
    Text deviceModel;
    Text deviceName;
    Text deviceSn;
    Text message;
    Text rechargeId;
    Text status;
    Text tips;
    Text totalCount;
    Text usedCount;
    Text startTime;
    Text finishTime;
    Text peopleNumber;
    Text deviceMode;

    // Row makers: each sets the fields named by its arguments and leaves the rest absent.
    static NuBrisa
    initWithUsedID_loginName_password_niceName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, Text loginName, Text password, Text nickName, Text creatTime,
        Text lastChangePwdTime, Text lastLoginTime, Text realName, Text signature,
        Text photoIconUrl, Text birthday, Text sex, Text phoneNumber, Text carType, Text country,
        Text city, Text district);
    static NuBrisa
    initWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
        Text beginTime, Text endTime, Text cardType, Text deviceId, Text deviceMac,
        Text deviceModel, Text deviceName, Text deviceSn, Text message, Text rechargeId,
        Text status, Text tips, Text totalCount, Text usedCount, Text startTime, Text finishTime,
        Text peopleNumber, Text deviceMode);
    static NuBrisa initWithUsedID_DeviceId_createTime(std::int32_t userId, Text deviceId,
                                                      Text createTime);

    // sys_user.
    static bool
    insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, const NuBrisaText& loginName, const NuBrisaText& password,
        const NuBrisaText& nickName, const NuBrisaText& creatTime,
        const NuBrisaText& lastChangePwdTime, const NuBrisaText& lastLoginTime,
        const NuBrisaText& realName, const NuBrisaText& signature, const NuBrisaText& photoIconUrl,
        const NuBrisaText& birthday, const NuBrisaText& sex, const NuBrisaText& phoneNumber,
        const NuBrisaText& carType, const NuBrisaText& country, const NuBrisaText& city,
        const NuBrisaText& district);
    // Rewrites the rows of `userId`; no such row changes nothing and still answers true.
    static bool
    updateNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, const NuBrisaText& loginName, const NuBrisaText& password,
        const NuBrisaText& nickName, const NuBrisaText& creatTime,
        const NuBrisaText& lastChangePwdTime, const NuBrisaText& lastLoginTime,
        const NuBrisaText& realName, const NuBrisaText& signature, const NuBrisaText& photoIconUrl,
        const NuBrisaText& birthday, const NuBrisaText& sex, const NuBrisaText& phoneNumber,
        const NuBrisaText& carType, const NuBrisaText& country, const NuBrisaText& city,
        const NuBrisaText& district);
    // The first row of the name, with only user_id, login_name, password and phone_number read
    // and the other user texts set to the empty text.
    static std::optional<NuBrisa> fandloginName(const NuBrisaText& loginName);
    static bool fandIsUserId(std::int32_t userId);
    static bool fandIsUserName(const NuBrisaText& loginName);

    // sys_device.
    static bool
    insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& deviceId, const NuBrisaText& deviceMac, const NuBrisaText& deviceModel,
        const NuBrisaText& deviceName, const NuBrisaText& deviceSn, const NuBrisaText& message,
        const NuBrisaText& rechargeId, const NuBrisaText& status, const NuBrisaText& tips,
        const NuBrisaText& totalCount, const NuBrisaText& usedCount, const NuBrisaText& startTime,
        const NuBrisaText& finishTime, const NuBrisaText& peopleNumber,
        const NuBrisaText& deviceMode);
    // Every column but deviceId, people_number and device_mode, of the rows of `deviceId`.
    static bool
    updateNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& deviceId, const NuBrisaText& deviceMac, const NuBrisaText& deviceModel,
        const NuBrisaText& deviceName, const NuBrisaText& deviceSn, const NuBrisaText& message,
        const NuBrisaText& rechargeId, const NuBrisaText& status, const NuBrisaText& tips,
        const NuBrisaText& totalCount, const NuBrisaText& usedCount, const NuBrisaText& startTime,
        const NuBrisaText& finishTime);
    // The vehicle's own passenger and mode settings.
    static bool updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode(const NuBrisaText& deviceId,
                                                                  const NuBrisaText& peopleNumber,
                                                                  const NuBrisaText& deviceMode);
    // A card record's times and counts; `tips` is taken but not written (the column keeps its
    // value).
    static bool
    updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& message, const NuBrisaText& tips, const NuBrisaText& totalCount,
        const NuBrisaText& usedCount, const NuBrisaText& startTime, const NuBrisaText& finishTime,
        const NuBrisaText& deviceId);
    static bool fandIsDeviceName(const NuBrisaText& deviceName);
    // The first row of the id with all eighteen device fields read.
    static std::optional<NuBrisa> fandDeviceForDeviceId(const NuBrisaText& deviceId);

    // sys_device_user_rela. Links are only ever added.
    static bool insertNuBrisaWithUsedID_DeviceId_createTime(std::int32_t userId,
                                                            const NuBrisaText& deviceId,
                                                            const NuBrisaText& createTime);
    static bool fandIsUserId_deviceId(std::int32_t userId, const NuBrisaText& deviceId);
    static bool fandIsUserIds(std::int32_t userId);
    // The user's links (user_id, deviceId, create_time) in the order the query yields them.
    static std::optional<std::vector<NuBrisa>> fandDeviceForUserId(std::int32_t userId);
};
