/*
 * Implements the store's row type over three tables: users (sys_user), devices (sys_device) and
 * the links between them (sys_device_user_rela). Each operation borrows the connection's shared
 * prepared statement through the scoped Statement wrapper, binds its values, steps it and lets the
 * wrapper reset it and clear its bindings on scope exit, so the next use starts clean. Writes go
 * through execute, which logs and answers true only when the statement ran to SQLITE_DONE.
 * Existence tests answer whether the first step yields a row. The three factories fill only one
 * table's fields of a NuBrisa value.
 */
#include "app/store/NuBrisa.h"

#include <sqlite3.h>

#include <initializer_list>
#include <utility>

#include "app/store/DB.h"
#include "kit/core/Log.h"

namespace {

// One use of a prepared statement of the connection (DB::preparedStatement), reset when it goes
// out of scope.
class Statement {
public:
    // result_ already holds SQLITE_OK from its initializer, so prepared() is true unless DB writes
    // another code for this sql; on failure statement_ stays nullptr.
    explicit Statement(const char* sql) { statement_ = DB::preparedStatement(sql, result_); }
    // Resetting returns the shared statement to its start and clearing drops this use's values, so
    // the next caller neither continues a half-read result nor inherits old bindings; nothing is
    // done when no statement was handed out.
    ~Statement() {
        if (!statement_) return;
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    // A copy would reset the shared statement from its own destructor while the original was still
    // stepping it.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Tests the result code rather than the pointer.
    bool prepared() const { return result_ == SQLITE_OK; }
    int prepareResult() const { return result_; }

    // Each bind only records its result; a failure surfaces at step().
    void bind(int index, std::int32_t value) { record(sqlite3_bind_int(statement_, index, value)); }
    void bind(int index, const NuBrisaText& value) {
        const std::string& text = value.text();
        // SQLITE_TRANSIENT: SQLite takes its own copy, so the text outlives every step.
        record(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    }
    // Binds parameters in list order from `first` upward: first 2 with sixteen texts fills ?2 to
    // ?17.
    void bindTexts(int first, std::initializer_list<const NuBrisaText*> values) {
        for (const NuBrisaText* value : values) bind(first++, *value);
    }

    // SQLITE_ROW, SQLITE_DONE or an error; a failed bind counts as the error.
    int step() { return bindResult_ != SQLITE_OK ? bindResult_ : sqlite3_step(statement_); }

    // A column past the result's width answers 0 instead of reading out of range.
    std::int32_t integer(int column) const {
        if (column >= sqlite3_column_count(statement_)) return 0;
        return sqlite3_column_int(statement_, column);
    }
    // A NULL column and a column past the result's width both answer an empty text.
    std::string text(int column) const {
        if (column >= sqlite3_column_count(statement_)) return {};
        // The byte count is asked after the text, so it measures the UTF-8 form
        // sqlite3_column_text produced, embedded zero bytes included.
        const unsigned char* bytes = sqlite3_column_text(statement_, column);
        if (!bytes) return {};
        return std::string(reinterpret_cast<const char*>(bytes),
                           static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
    }

    // The connection's latest error message, which is this statement's when asked right after a
    // failed step.
    std::string errorMessage() const { return sqlite3_errmsg(sqlite3_db_handle(statement_)); }

private:
    // Keeps only the first failing bind, so later successful binds cannot hide it and step()
    // answers that code without running the statement.
    void record(int result) {
        if (bindResult_ == SQLITE_OK && result != SQLITE_OK) bindResult_ = result;
    }

    // Borrowed from DB for one use, never finalized here; the connection keeps it.
    sqlite3_stmt* statement_ = nullptr;
    // SQLite's code from preparation.
    int result_ = SQLITE_OK;
    // The first failed bind's code, or SQLITE_OK.
    int bindResult_ = SQLITE_OK;
};

// Logs the result code only, not the SQL text.
void logPrepareFailure(const Statement& statement) {
    kit::logf("数据库打开失败，SQL语句 = %d", statement.prepareResult());
}

// Chooses only the log text of a write; the three kinds run alike.
enum class Write { Insert, Update, SettingsUpdate };

// Runs a bound insert or update: true only when it ran to completion.
bool execute(Statement& statement, Write kind) {
    // An insert or update yields no rows, so only SQLITE_DONE means it finished; SQLITE_ROW, a
    // busy or constraint code, or a recorded bind failure all answer false.
    int result = statement.step();
    if (result != SQLITE_DONE) {
        // The message names the failure, never the values bound.
        const char* what = kind == Write::Insert   ? "数据添加失败"
                           : kind == Write::Update ? "数据更新失败"
                                                   : "2数据更新失败";
        kit::logf("%s，SQL语句 = %d：%s", what, result, statement.errorMessage().c_str());
        return false;
    }
    // Logged only after SQLITE_DONE; the text says which kind of write succeeded.
    kit::log(kind == Write::Insert   ? "数据添加成功"
             : kind == Write::Update ? "数据更新成功"
                                     : "2数据更新成功");
    return true;
}

// An update or existence test whose statement could not be prepared.
bool failedPreparation(const Statement& statement) {
    // Lets an update or test log and answer false in a single return.
    logPrepareFailure(statement);
    return false;
}

// Only one step: no match (SQLITE_DONE) and an error both answer false, so a caller cannot tell
// them apart.
bool yieldsRow(Statement& statement) { return statement.step() == SQLITE_ROW; }

}  // namespace

// Builds a user-shaped value: each text moves into its column field and the device fields keep
// their defaults.
NuBrisa NuBrisa::
    initWithUsedID_loginName_password_niceName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, Text loginName, Text password, Text nickName, Text creatTime,
        Text lastChangePwdTime, Text lastLoginTime, Text realName, Text signature,
        Text photoIconUrl, Text birthday, Text sex, Text phoneNumber, Text carType, Text country,
        Text city, Text district) {
    NuBrisa row;
    row.user_id = userId;
    row.login_name = std::move(loginName);
    row.password = std::move(password);
    row.nickname = std::move(nickName);
    row.create_time = std::move(creatTime);
    row.last_change_pwd_time = std::move(lastChangePwdTime);
    row.last_login_time = std::move(lastLoginTime);
    row.real_name = std::move(realName);
    row.signature = std::move(signature);
    row.photo_icon_url = std::move(photoIconUrl);
    row.birthday = std::move(birthday);
    row.sex = std::move(sex);
    row.phone_number = std::move(phoneNumber);
    row.car_type = std::move(carType);
    row.country = std::move(country);
    row.city = std::move(city);
    row.district = std::move(district);
    return row;
}

// Builds a device-shaped value; user_id and the user texts keep their defaults.
NuBrisa NuBrisa::
    initWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
        Text beginTime, Text endTime, Text cardType, Text deviceId, Text deviceMac,
        Text deviceModel, Text deviceName, Text deviceSn, Text message, Text rechargeId,
        Text status, Text tips, Text totalCount, Text usedCount, Text startTime, Text finishTime,
        Text peopleNumber, Text deviceMode) {
    NuBrisa row;
    row.beginTime = std::move(beginTime);
    row.endTime = std::move(endTime);
    row.cardType = std::move(cardType);
    row.deviceId = std::move(deviceId);
    row.deviceMac = std::move(deviceMac);
    row.deviceModel = std::move(deviceModel);
    row.deviceName = std::move(deviceName);
    row.deviceSn = std::move(deviceSn);
    row.message = std::move(message);
    row.rechargeId = std::move(rechargeId);
    row.status = std::move(status);
    row.tips = std::move(tips);
    row.totalCount = std::move(totalCount);
    row.usedCount = std::move(usedCount);
    row.startTime = std::move(startTime);
    row.finishTime = std::move(finishTime);
    row.peopleNumber = std::move(peopleNumber);
    row.deviceMode = std::move(deviceMode);
    return row;
}

// Builds a link-shaped value: the link's device id goes in deviceId and its time in create_time,
// fields the other shapes also use.
NuBrisa NuBrisa::initWithUsedID_DeviceId_createTime(std::int32_t userId, Text deviceId,
                                                    Text createTime) {
    NuBrisa row;
    row.user_id = userId;
    row.deviceId = std::move(deviceId);
    row.create_time = std::move(createTime);
    return row;
}

// ---- sys_user ----

bool NuBrisa::
    insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, const NuBrisaText& loginName, const NuBrisaText& password,
        const NuBrisaText& nickName, const NuBrisaText& creatTime,
        const NuBrisaText& lastChangePwdTime, const NuBrisaText& lastLoginTime,
        const NuBrisaText& realName, const NuBrisaText& signature, const NuBrisaText& photoIconUrl,
        const NuBrisaText& birthday, const NuBrisaText& sex, const NuBrisaText& phoneNumber,
        const NuBrisaText& carType, const NuBrisaText& country, const NuBrisaText& city,
        const NuBrisaText& district) {
    // user_id is ?1, bound as an integer; the sixteen texts fill ?2 to ?17 in the column list's
    // order, which is also the argument order.
    Statement statement(
        "insert into "
        "sys_user(user_id,login_name,password,nickname,create_time,last_change_pwd_time,last_login_"
        "time,real_"
        "name,signature,photo_icon_url,birthday,sex,phone_number,car_type,country,city,district) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // A failed preparation answers false here without a log line.
    if (!statement.prepared()) return false;
    statement.bind(1, userId);
    statement.bindTexts(2, {&loginName, &password, &nickName, &creatTime, &lastChangePwdTime,
                            &lastLoginTime, &realName, &signature, &photoIconUrl, &birthday, &sex,
                            &phoneNumber, &carType, &country, &city, &district});
    return execute(statement, Write::Insert);
}

bool NuBrisa::
    updateNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        std::int32_t userId, const NuBrisaText& loginName, const NuBrisaText& password,
        const NuBrisaText& nickName, const NuBrisaText& creatTime,
        const NuBrisaText& lastChangePwdTime, const NuBrisaText& lastLoginTime,
        const NuBrisaText& realName, const NuBrisaText& signature, const NuBrisaText& photoIconUrl,
        const NuBrisaText& birthday, const NuBrisaText& sex, const NuBrisaText& phoneNumber,
        const NuBrisaText& carType, const NuBrisaText& country, const NuBrisaText& city,
        const NuBrisaText& district) {
    // Here the key comes last: the sixteen texts take ?1 to ?16 and user_id is ?17 for the WHERE.
    // An id with no row still ends in SQLITE_DONE, so the answer is true with nothing changed.
    Statement statement(
        "update sys_user set "
        "login_name=?,password=?,nickname=?,create_time=?,last_change_pwd_time=?,last_login_time=?,"
        "real_name=?,"
        "signature=?,photo_icon_url=?,birthday=?,sex=?,phone_number=?,car_type=?,country=?,city=?,"
        "district=? "
        "WHERE user_id=?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bindTexts(1, {&loginName, &password, &nickName, &creatTime, &lastChangePwdTime,
                            &lastLoginTime, &realName, &signature, &photoIconUrl, &birthday, &sex,
                            &phoneNumber, &carType, &country, &city, &district});
    statement.bind(17, userId);
    return execute(statement, Write::Update);
}

// Reads columns by position, so sys_user must keep the insert's column order: 0 user_id, 1
// login_name, 2 password, 12 phone_number (after nickname 3 through sex 11). When several rows
// share the name, only the first one stepped is used.
std::optional<NuBrisa> NuBrisa::fandloginName(const NuBrisaText& loginName) {
    Statement statement("select * from sys_user where login_name = ?");
    if (!statement.prepared()) {
        logPrepareFailure(statement);
        return std::nullopt;
    }
    statement.bind(1, loginName);
    // No matching row and a step error both answer none.
    if (!yieldsRow(statement)) return std::nullopt;
    // Only the four columns the log-in needs are read; the other texts are present but empty.
    const std::string empty;
    // Only the user id, login name, password and phone number are read; the other thirteen texts
    // are passed empty.
    return initWithUsedID_loginName_password_niceName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district(
        statement.integer(0), statement.text(1), statement.text(2), empty, empty, empty, empty,
        empty, empty, empty, empty, empty, statement.text(12), empty, empty, empty, empty);
}

// Answers whether any sys_user row has this id; false also on a step error.
bool NuBrisa::fandIsUserId(std::int32_t userId) {
    Statement statement("select * from sys_user where user_id = ?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bind(1, userId);
    return yieldsRow(statement);
}

// Same query as fandloginName but only tests for a row.
bool NuBrisa::fandIsUserName(const NuBrisaText& loginName) {
    Statement statement("select * from sys_user where login_name = ?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bind(1, loginName);
    return yieldsRow(statement);
}

// ---- sys_device ----

bool NuBrisa::
    insertNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime_PeopleNumber_DeviceMode(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& deviceId, const NuBrisaText& deviceMac, const NuBrisaText& deviceModel,
        const NuBrisaText& deviceName, const NuBrisaText& deviceSn, const NuBrisaText& message,
        const NuBrisaText& rechargeId, const NuBrisaText& status, const NuBrisaText& tips,
        const NuBrisaText& totalCount, const NuBrisaText& usedCount, const NuBrisaText& startTime,
        const NuBrisaText& finishTime, const NuBrisaText& peopleNumber,
        const NuBrisaText& deviceMode) {
    // The columns run in the table's order, not the argument order, so endTime, the second
    // argument, is bound to ?8 and cardType to ?2.
    Statement statement(
        "insert into "
        "sys_device(beginTime,cardType,deviceId,deviceMac,deviceModel,deviceName,deviceSn,endTime,"
        "finishTime,"
        "message,rechargeId,startTime,status,tips,totalCount,usedCount,people_number,device_mode) "
        "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // A failed preparation answers false here without a log line.
    if (!statement.prepared()) return false;
    // The statement's column order, not the argument order.
    statement.bindTexts(1, {&beginTime, &cardType, &deviceId, &deviceMac, &deviceModel, &deviceName,
                            &deviceSn, &endTime, &finishTime, &message, &rechargeId, &startTime,
                            &status, &tips, &totalCount, &usedCount, &peopleNumber, &deviceMode});
    return execute(statement, Write::Insert);
}

bool NuBrisa::
    updateNuBrisaWithBeginTime_EndTime_CardType_DeviceId_DeviceMac_DeviceModel_DeviceName_DeviceSn_Message_RechargeId_Status_Tips_TotalCount_UsedCount_StartTime_FinishTime(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& deviceId, const NuBrisaText& deviceMac, const NuBrisaText& deviceModel,
        const NuBrisaText& deviceName, const NuBrisaText& deviceSn, const NuBrisaText& message,
        const NuBrisaText& rechargeId, const NuBrisaText& status, const NuBrisaText& tips,
        const NuBrisaText& totalCount, const NuBrisaText& usedCount, const NuBrisaText& startTime,
        const NuBrisaText& finishTime) {
    // deviceId is only the key here, bound last as ?16; people_number and device_mode are not
    // written by this update.
    Statement statement(
        "update sys_device set "
        "beginTime=?,cardType=?,deviceMac=?,deviceModel=?,deviceName=?,deviceSn=?,endTime=?,"
        "finishTime=?,"
        "message=?,rechargeId=?,startTime=?,status=?,tips=?,totalCount=?,usedCount=? WHERE "
        "deviceId=?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bindTexts(1, {&beginTime, &cardType, &deviceMac, &deviceModel, &deviceName, &deviceSn,
                            &endTime, &finishTime, &message, &rechargeId, &startTime, &status,
                            &tips, &totalCount, &usedCount, &deviceId});
    return execute(statement, Write::Update);
}

// Writes only the two setting columns of the device with this id; the other device columns stay as
// they are.
bool NuBrisa::updateNuBrisaWithDeviceId_PeopleNumber_DeviceMode(const NuBrisaText& deviceId,
                                                                const NuBrisaText& peopleNumber,
                                                                const NuBrisaText& deviceMode) {
    Statement statement("update sys_device set people_number=?,device_mode=? WHERE deviceId=?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bindTexts(1, {&peopleNumber, &deviceMode, &deviceId});
    // SettingsUpdate gives this write its own log lines.
    return execute(statement, Write::SettingsUpdate);
}

// The tips argument is accepted but not bound; deviceMac, deviceModel, deviceName, deviceSn,
// rechargeId, status, tips and the two setting columns keep their stored values.
bool NuBrisa::
    updateNuBrisaWithBeginTime_EndTime_CardType_Message_Tips_TotalCount_UsedCount_StartTime_FinishTime_DeviceId(
        const NuBrisaText& beginTime, const NuBrisaText& endTime, const NuBrisaText& cardType,
        const NuBrisaText& message, const NuBrisaText& /*tips*/, const NuBrisaText& totalCount,
        const NuBrisaText& usedCount, const NuBrisaText& startTime, const NuBrisaText& finishTime,
        const NuBrisaText& deviceId) {
    Statement statement(
        "update sys_device set "
        "beginTime=?,cardType=?,endTime=?,finishTime=?,message=?,startTime=?,totalCount=?,"
        "usedCount=? WHERE "
        "deviceId=?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bindTexts(1, {&beginTime, &cardType, &endTime, &finishTime, &message, &startTime,
                            &totalCount, &usedCount, &deviceId});
    return execute(statement, Write::Update);
}

// Answers whether any device row carries this name; false also on a step error.
bool NuBrisa::fandIsDeviceName(const NuBrisaText& deviceName) {
    Statement statement("select * from sys_device where deviceName = ?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bind(1, deviceName);
    return yieldsRow(statement);
}

// Reads all eighteen columns by position in the insert's column order (0 beginTime up to 17
// device_mode); the user fields stay default. Only the first matching row is used.
std::optional<NuBrisa> NuBrisa::fandDeviceForDeviceId(const NuBrisaText& deviceId) {
    Statement statement("select * from sys_device where deviceId = ?");
    if (!statement.prepared()) {
        logPrepareFailure(statement);
        return std::nullopt;
    }
    statement.bind(1, deviceId);
    if (!yieldsRow(statement)) return std::nullopt;
    NuBrisa row;
    row.beginTime = statement.text(0);
    row.cardType = statement.text(1);
    row.deviceId = statement.text(2);
    row.deviceMac = statement.text(3);
    row.deviceModel = statement.text(4);
    row.deviceName = statement.text(5);
    row.deviceSn = statement.text(6);
    row.endTime = statement.text(7);
    row.finishTime = statement.text(8);
    row.message = statement.text(9);
    row.rechargeId = statement.text(10);
    row.startTime = statement.text(11);
    row.status = statement.text(12);
    row.tips = statement.text(13);
    row.totalCount = statement.text(14);
    row.usedCount = statement.text(15);
    row.peopleNumber = statement.text(16);
    row.deviceMode = statement.text(17);
    return row;
}

// ---- sys_device_user_rela ----

bool NuBrisa::insertNuBrisaWithUsedID_DeviceId_createTime(std::int32_t userId,
                                                          const NuBrisaText& deviceId,
                                                          const NuBrisaText& createTime) {
    // user_id is ?1 as an integer, then the device id and time as texts.
    Statement statement(
        "insert into sys_device_user_rela(user_id,device_id,create_time) values(?,?,?)");
    if (!statement.prepared()) return false;
    statement.bind(1, userId);
    statement.bindTexts(2, {&deviceId, &createTime});
    return execute(statement, Write::Insert);
}

// Answers whether this user is linked to this device.
bool NuBrisa::fandIsUserId_deviceId(std::int32_t userId, const NuBrisaText& deviceId) {
    Statement statement("select * from sys_device_user_rela where user_id = ? and device_id=?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bind(1, userId);
    statement.bind(2, deviceId);
    return yieldsRow(statement);
}

// Answers whether this user has any device link.
bool NuBrisa::fandIsUserIds(std::int32_t userId) {
    Statement statement("select * from sys_device_user_rela where user_id = ?");
    if (!statement.prepared()) return failedPreparation(statement);
    statement.bind(1, userId);
    return yieldsRow(statement);
}

// Collects every link row of the user, reading 0 user_id, 1 device_id and 2 create_time by
// position. No links gives an empty list, and only a failed preparation gives none.
std::optional<std::vector<NuBrisa>> NuBrisa::fandDeviceForUserId(std::int32_t userId) {
    Statement statement("select * from sys_device_user_rela where user_id = ?");
    if (!statement.prepared()) {
        logPrepareFailure(statement);
        return std::nullopt;
    }
    statement.bind(1, userId);
    std::vector<NuBrisa> links;
    // Stops at the first step that is not a row; an error part way through ends the loop and
    // answers the links gathered so far.
    while (statement.step() == SQLITE_ROW) {
        links.push_back(initWithUsedID_DeviceId_createTime(statement.integer(0), statement.text(1),
                                                           statement.text(2)));
    }
    return links;
}
