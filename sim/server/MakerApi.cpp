/*
 * Simulates the maker's HTTP API over a JSON state built from a fixture. The constructor
 * normalises the fixture into sections of the expected types. handle finds a member-function
 * handler by method and path and runs it with the mutex held, and each handler reads query
 * parameters, then edits or reports the state. Replies are objects with a "message" code and a
 * "tips" text. Handlers share lookups such as userNamedBy and vehicleWhere, and all card purchases
 * go through credit. Order and recharge numbers are counters in the state's settings, and times
 * are milliseconds from a clock that can be injected.
 */
#include "sim/server/MakerApi.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace sim {

using kit::Value;

namespace {

// Milliseconds, the unit now() returns.
constexpr std::int64_t hourMillis = 3600LL * 1000;
constexpr std::int64_t dayMillis = 24 * hourMillis;

// The sixteen fields of a vehicle's service record, as the vehicle list sends them.
constexpr const char* serviceRecordKeys[] = {"deviceId",    "deviceName", "deviceSn",  "deviceMac",
                                             "deviceModel", "cardType",   "beginTime", "endTime",
                                             "startTime",   "finishTime", "usedCount", "totalCount",
                                             "rechargeId",  "status",     "tips",      "message"};

// The user fields of the log-in reply after "userId" and "loginName".
constexpr const char* userTextKeys[] = {"nickName",      "creatTime", "lastChangePwdTime",
                                        "lastLoginTime", "realName",  "signature",
                                        "photoIconUrl",  "birthday",  "sex",
                                        "phoneNumber",   "carType",   "country",
                                        "city",          "district"};

// The first value of `name`, as a servlet's getParameter gives it; "" when absent.
std::string param(const QueryPairs& query, std::string_view name) {
    // Linear scan that returns the first match, so a repeated key keeps its first value; an empty
    // value and an absent key both give "".
    for (const auto& [key, value] : query) {
        if (key == name) return value;
    }
    return {};
}

// A field as text: strings as they are, numbers in decimal, missing or null as "".
std::string text(const Value& dict, std::string_view key) {
    const Value* value = kit::lookup(dict, key);
    if (!value) return {};
    return value->is_string() ? value->get<std::string>() : kit::describe(*value);
}

std::int64_t millisOf(const Value& dict, std::string_view key) {
    // Accepts a time stored either as text or as a number, since text() turns both into a string
    // first.
    return kit::leadingLongLong(text(dict, key));
}

// Times and counts come from the fixture and may lie anywhere in the 64-bit range: their sums and
// products stop at its limits instead of overflowing (a time at the upper limit reads as never).
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t addSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    // On overflow the sign of b tells which limit was passed: adding a positive b can only
    // overshoot upward.
    if (!__builtin_add_overflow(a, b, &result)) return result;
    return b > 0 ? int64Max : int64Min;
}

std::int64_t subtractSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    // Subtracting a negative b can only overshoot upward, a positive one downward.
    return b < 0 ? int64Max : int64Min;
}

std::int64_t multiplySaturating(std::int64_t a, std::int64_t b) {
    std::int64_t result = 0;
    if (!__builtin_mul_overflow(a, b, &result)) return result;
    // Operands of equal sign have a positive true product, hence the upper limit; mixed signs give
    // the lower.
    return (a < 0) == (b < 0) ? int64Max : int64Min;
}

// Takes the number the counter `key` of `settings` holds (1 when it holds none) and counts it on.
// None once the counter has reached the 64-bit limit: no number would be left to keep.
std::optional<std::int64_t> takeNumber(Value& settings, const char* key) {
    // Anything that reads as below 1 starts at 1: the first order gets 1, and settings then holds
    // 2.
    const std::int64_t number =
        std::max<std::int64_t>(1, kit::leadingLongLong(text(settings, key)));
    // Refusing at the limit keeps number + 1 from overflowing.
    if (number == int64Max) return std::nullopt;
    settings[key] = number + 1;
    return number;
}

bool isDigits(std::string_view value) {
    // At most 18 digits keeps the later stoll inside the 64-bit range, which 19 digits can exceed.
    return !value.empty() && value.size() <= 18 &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isPasswordDigest(std::string_view value) {
    // Exactly 32 hex digits in either case; callers lowercase first, so stored and supplied
    // digests compare as equal text.
    return value.size() == 32 && std::all_of(value.begin(), value.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string lowercase(std::string value) {
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Parses a money text ("300", "300.00"); none for anything else.
std::optional<double> money(std::string_view value) {
    // The length cap bounds the copy. strtod must consume the whole text, so "300abc" fails, and
    // infinite, NaN and negative amounts are refused.
    if (value.empty() || value.size() > 20) return std::nullopt;
    std::string copy(value);
    char* end = nullptr;
    double amount = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || !std::isfinite(amount) || amount < 0)
        return std::nullopt;
    return amount;
}

Value answer(std::string_view code, std::string_view tips) {
    // Every reply starts from these two fields; handlers add their own fields to the returned
    // object.
    return Value{{"message", std::string(code)}, {"tips", std::string(tips)}};
}

// The section `key` of `state` as an array (or object), made empty when the fixture lacked it.
Value& section(Value& state, const char* key, Value empty) {
    // operator[] creates a missing key as null, and any value of the wrong type, such as an object
    // where an array belongs, is replaced wholesale.
    Value& value = state[key];
    if (value.type() != empty.type()) value = std::move(empty);
    return value;
}

// Entries of a fixture's list that are not objects are dropped, so handlers meet objects only.
void keepObjectsOnly(Value& list) {
    // Rebuilding the list drops non-objects and keeps the rest in their order.
    Value kept = Value::array();
    for (Value& entry : list) {
        if (entry.is_object()) kept.push_back(std::move(entry));
    }
    list = std::move(kept);
}

Value fieldsAsText(const Value& record, std::initializer_list<const char*> keys) {
    Value out = Value::object();
    // Every listed key is present in the output, a missing one as "".
    for (const char* key : keys) out[key] = text(record, key);
    return out;
}

}  // namespace

MakerApi::MakerApi(const Value& fixture, Clock clock) : clock_(std::move(clock)) {
    // A non-object fixture yields an empty state, which the loops below fill with empty sections.
    state_ = fixture.is_object() ? fixture : Value::object();
    for (const char* key : {"users", "vehicles", "cardTypes", "prepaidCards", "orders",
                            "remittances", "messages", "particles"}) {
        keepObjectsOnly(section(state_, key, Value::array()));
    }
    for (const char* key : {"weather", "store", "settings", "verificationCodes"})
        section(state_, key, Value::object());
    // weather.positions needs its own check: an array is filtered and anything else removed, so
    // weatherPlaceFor sees either no key or an array of objects.
    if (Value* positions =
            state_["weather"].contains("positions") ? &state_["weather"]["positions"] : nullptr) {
        if (positions->is_array()) {
            keepObjectsOnly(*positions);
        } else {
            state_["weather"].erase("positions");
        }
    }

    // User ids are numbers in the state, whichever way the fixture wrote them.
    for (Value& user : state_["users"]) {
        // Stored as a number so lookups compare with longLongValue; passwords are lowercased to
        // match the lowercased digests the handlers compare against.
        user["userId"] = kit::leadingLongLong(text(user, "userId"));
        user["password"] = lowercase(text(user, "password"));
    }
    // Vehicle fields are texts, as the vehicle list sends them.
    for (Value& vehicle : state_["vehicles"]) {
        // All sixteen record fields become strings, missing ones "", so listFare and credit can
        // treat them as text.
        for (const char* key : serviceRecordKeys) vehicle[key] = text(vehicle, key);
        vehicle["userId"] = kit::leadingLongLong(text(vehicle, "userId"));
    }
    for (Value& order : state_["orders"])
        order["userId"] = kit::leadingLongLong(text(order, "userId"));
}

std::int64_t MakerApi::now() const {
    // An injected clock replaces wall time, which lets tests fix the moment.
    if (clock_) return clock_();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void MakerApi::setPaymentConfirmation(PaymentConfirmation confirmation) {
    std::lock_guard lock(mutex_);
    paymentConfirmation_ = std::move(confirmation);
}

Value MakerApi::state() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock.
    return state_;
}

std::optional<MakerApi::Handler> MakerApi::handlerFor(std::string_view method,
                                                      std::string_view path) {
    struct Route {
        const char* method;
        const char* path;
        Handler handler;
    };
    // Built once on first call and never changed. An unknown path or a wrong method gives none, so
    // handle returns none and the caller answers the request otherwise.
    static const Route routes[] = {
        {"POST", "/nubrisa/userAction/login", &MakerApi::login},
        {"POST", "/nubrisa/userAction/addOrUpdUserBinding", &MakerApi::addOrUpdUserBinding},
        {"POST", "/nubrisa/userAction/findPasswordVerificationCode",
         &MakerApi::findPasswordVerificationCode},
        {"POST", "/nubrisa/userAction/updateUserPassword", &MakerApi::updateUserPassword},
        {"POST", "/nubrisa/userAction/changeUserPassword", &MakerApi::changeUserPassword},
        {"POST", "/nubrisa/messageAction/listMessage", &MakerApi::listMessage},
        {"POST", "/nubrisa/orderAction/listOrder", &MakerApi::listOrder},
        {"POST", "/nubrisa/orderAction/updOrder", &MakerApi::updOrder},
        {"POST", "/nubrisa/orderAction/addOrder", &MakerApi::addOrder},
        {"POST", "/nubrisa/cardAction/onelineRechargeDevice", &MakerApi::onelineRechargeDevice},
        {"POST", "/nubrisa/cardAction/rechargeDevice", &MakerApi::rechargeDevice},
        {"POST", "/nubrisa/cardAction/listCardType", &MakerApi::listCardType},
        {"POST", "/nubrisa/remitAction/addRemit", &MakerApi::addRemit},
        {"POST", "/nubrisa/weatherAction/getWeatherInfo", &MakerApi::getWeatherInfo},
        {"POST", "/nubrisa/laserParticleCounterAction/listLaserParticleCounter",
         &MakerApi::listLaserParticleCounter},
        {"POST", "/nubrisa/deviceAction/listFare", &MakerApi::listFare},
        {"POST", "/nubrisa/deviceAction/useOneTime", &MakerApi::useOneTime},
        {"POST", "/nubrisa/remoteControlAction/queryCtrl", &MakerApi::queryCtrl},
        {"GET", "/lookup", &MakerApi::lookup},
    };
    for (const auto& route : routes) {
        // Comparing a const char* with a string_view compares the text, not the pointers.
        if (route.method == method && route.path == path) return route.handler;
    }
    return std::nullopt;
}

std::optional<Value> MakerApi::handle(std::string_view method, std::string_view path,
                                      const QueryPairs& query) {
    auto handler = handlerFor(method, path);
    if (!handler) return std::nullopt;
    // The route table needs no lock, being immutable. The handler runs under the lock, so handlers
    // and the lookups they call touch state_ without locking again.
    std::lock_guard lock(mutex_);
    return (this->**handler)(query);
}

// ---- Lookups -------------------------------------------------------------------------------

Value* MakerApi::userNamedBy(const QueryPairs& query) {
    std::string id = param(query, "userId");
    // Empty, non-digit or over-long ids match nobody and never reach stoll.
    if (!isDigits(id)) return nullptr;
    long long userId = std::stoll(id);
    for (Value& user : state_["users"]) {
        // The lookup check keeps operator[] from inserting a null userId into a user that lacks
        // one.
        if (kit::lookup(user, "userId") && kit::longLongValue(user["userId"]) == userId)
            return &user;
    }
    return nullptr;
}

Value* MakerApi::vehicleWhere(std::string_view key, std::string_view value) {
    // An empty value matches nothing, even vehicles whose field is "".
    if (value.empty()) return nullptr;
    for (Value& vehicle : state_["vehicles"]) {
        if (text(vehicle, key) == value) return &vehicle;
    }
    return nullptr;
}

Value* MakerApi::orderWithId(std::string_view orderId) {
    // An empty id matches nothing.
    if (orderId.empty()) return nullptr;
    for (Value& order : state_["orders"]) {
        if (text(order, "orderId") == orderId) return &order;
    }
    return nullptr;
}

const Value* MakerApi::cardTypeWithCode(std::string_view code) const {
    // The first card type with the code wins.
    for (const Value& cardType : state_["cardTypes"]) {
        if (text(cardType, "cardType") == code) return &cardType;
    }
    return nullptr;
}

// "beijing" names the city record; "latitude:longitude" the nearest position record.
const Value* MakerApi::weatherPlaceFor(std::string_view cid) const {
    const Value& weather = state_["weather"];
    if (cid == "beijing") return kit::lookup(weather, "beijing");
    size_t colon = cid.find(':');
    if (colon == std::string_view::npos) return nullptr;
    auto number = [](std::string_view part) -> std::optional<double> {
        std::string copy(part);
        char* end = nullptr;
        double value = std::strtod(copy.c_str(), &end);
        // Both halves must be whole finite numbers: "39.9:116.4" parses, while "39.9:" or
        // "north:116.4" do not.
        if (copy.empty() || end != copy.c_str() + copy.size() || !std::isfinite(value))
            return std::nullopt;
        return value;
    };
    auto latitude = number(cid.substr(0, colon));
    auto longitude = number(cid.substr(colon + 1));
    if (!latitude || !longitude) return nullptr;
    const Value* positions = kit::lookup(weather, "positions");
    if (!positions || !positions->is_array()) return nullptr;
    const Value* nearest = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const Value& place : *positions) {
        double dLat = kit::doubleValue(place.value("latitude", Value())) - *latitude;
        double dLon = kit::doubleValue(place.value("longitude", Value())) - *longitude;
        // The squared distance in degrees is enough for finding the minimum. Places without a
        // "record" are skipped, and a tie keeps the earlier place because the test is strict.
        double distance = dLat * dLat + dLon * dLon;
        if (distance < best && kit::lookup(place, "record")) {
            best = distance;
            nearest = &place["record"];
        }
    }
    // None when the list is empty or no place has a record.
    return nearest;
}

// Adds a card of `cardType` to the vehicle's service: a times card adds its uses, a period card
// runs from now, or from the end of the same card still running. False, with the vehicle
// untouched, when no recharge id is left to give it.
bool MakerApi::credit(Value& vehicle, const Value& cardType) {
    // Taken before any change, so a used-up counter leaves the vehicle as it was.
    const std::optional<std::int64_t> recharge = takeNumber(state_["settings"], "nextRechargeId");
    if (!recharge) return false;
    const std::int64_t at = now();
    const std::string code = text(cardType, "cardType");
    const std::string previous = text(vehicle, "cardType");
    std::int64_t days = kit::leadingLongLong(text(cardType, "days"));
    // Card types without a positive day count last 365 days; the saturating multiply holds a huge
    // count at the 64-bit limit.
    if (days <= 0) days = 365;
    const std::int64_t period = multiplySaturating(days, dayMillis);

    // Code "1" is the times card; every other code is handled as a period card.
    if (code == "1") {
        long long times = std::max(1LL, kit::leadingLongLong(text(cardType, "times")));
        std::int64_t end = millisOf(vehicle, "endTime");
        // Only a running times card is extended: uses add up and the end moves one period further.
        // E.g. 5 uses ending in ten days, plus a 10-use, 30-day card, gives 15 uses ending in
        // forty days.
        if (previous == "1" && end > at) {
            vehicle["totalCount"] = std::to_string(
                addSaturating(kit::leadingLongLong(text(vehicle, "totalCount")), times));
            vehicle["endTime"] = std::to_string(addSaturating(end, period));
        } else {
            // A fresh times card runs from now, whatever end the vehicle's earlier card had.
            vehicle["totalCount"] = std::to_string(times);
            vehicle["usedCount"] = "0";
            vehicle["startTime"] = "";
            vehicle["finishTime"] = "";
            vehicle["beginTime"] = std::to_string(at);
            vehicle["endTime"] = std::to_string(addSaturating(at, period));
        }
        // message "2" marks a use still running, the value useOneTime sets; otherwise "1".
        bool running = millisOf(vehicle, "finishTime") > at;
        vehicle["message"] = running ? "2" : "1";
    } else {
        std::int64_t end = millisOf(vehicle, "endTime");
        // A period card is extended only while the same code is still running; switching codes
        // restarts from now.
        if (previous == code && end > at) {
            vehicle["endTime"] = std::to_string(addSaturating(end, period));
        } else {
            vehicle["beginTime"] = std::to_string(at);
            vehicle["endTime"] = std::to_string(addSaturating(at, period));
        }
        // Period cards carry no use counts and no use window.
        vehicle["totalCount"] = "0";
        vehicle["usedCount"] = "0";
        vehicle["startTime"] = "";
        vehicle["finishTime"] = "";
        vehicle["message"] = "1";
    }
    vehicle["cardType"] = code;
    // The tips text is the card's name followed by a fixed suffix.
    vehicle["tips"] = text(cardType, "cardName") + "服务中";
    vehicle["rechargeId"] = std::to_string(*recharge);
    return true;
}

// ---- Users ---------------------------------------------------------------------------------

Value MakerApi::login(const QueryPairs& query) {
    const std::string loginName = param(query, "loginName");
    // Lowercased so an uppercase digest from the client matches the stored lowercase one.
    const std::string password = lowercase(param(query, "password"));
    for (Value& user : state_["users"]) {
        // The first user with the login name decides. A wrong password breaks out to the failure
        // reply rather than trying later users with the same name.
        if (loginName.empty() || text(user, "loginName") != loginName) continue;
        if (!isPasswordDigest(password) || text(user, "password") != password) break;
        // Only a successful login updates lastLoginTime, stored as a string.
        user["lastLoginTime"] = std::to_string(now());
        Value reply = answer("1", "登录成功");
        Value& out = reply["user"];
        // userId stays numeric in the reply; the other user fields go out as strings.
        out["userId"] = user["userId"];
        out["loginName"] = loginName;
        for (const char* key : userTextKeys) out[key] = text(user, key);
        return reply;
    }
    // An unknown name and a wrong password get the same reply.
    return answer("2", "用户名或密码错误");
}

Value MakerApi::addOrUpdUserBinding(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    (*user)["binding"] = {{"openId", param(query, "openId")},
                          {"bindingType", param(query, "bindingType")},
                          {"osType", param(query, "osType")}};
    // Any earlier binding is replaced; absent parameters are stored as "".
    return answer("1", "绑定成功");
}

Value MakerApi::findPasswordVerificationCode(const QueryPairs& query) {
    const std::string loginName = param(query, "loginName");
    Value* found = nullptr;
    int matches = 0;
    for (Value& user : state_["users"]) {
        // An empty name matches nobody; a name held by more than one user is refused the same way
        // as an unknown one.
        if (!loginName.empty() && text(user, "loginName") == loginName) {
            found = &user;
            ++matches;
        }
    }
    if (matches != 1) return answer("2", "用户名不存在或不唯一");

    const Value& settings = state_["settings"];
    std::string code = text(settings, "verificationCode");
    // With no configured code, every request issues the same default.
    if (code.empty()) code = "123456";
    const std::int64_t beginTime = now();
    const std::string userId = std::to_string(kit::longLongValue((*found)["userId"]));
    // Keyed by the user id as text; a new request replaces the earlier code and its time.
    state_["verificationCodes"][userId] = {{"code", code}, {"beginTime", beginTime}};

    Value reply = answer("1", "验证码已发送");
    // The client must send this beginTime back with the code to reset the password.
    reply["beginTime"] = beginTime;
    reply["user"] = {{"userId", (*found)["userId"]}, {"loginName", loginName}};
    return reply;
}

Value MakerApi::updateUserPassword(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const std::string userId = std::to_string(kit::longLongValue((*user)["userId"]));
    Value& codes = state_["verificationCodes"];
    const Value* issued = kit::lookup(codes, userId);
    // Lifetime in seconds, 600 when unset or not positive.
    std::int64_t lifetime = kit::leadingLongLong(text(state_["settings"], "codeLifetimeSeconds"));
    if (lifetime <= 0) lifetime = 600;
    // The code and the issue time must both match as text, and the age must not exceed the
    // lifetime: issued at t, the default accepts it until t + 600000 ms.
    const bool codeAccepted = issued && text(*issued, "code") == param(query, "verificationCode") &&
                              text(*issued, "beginTime") == param(query, "beginTime") &&
                              subtractSaturating(now(), millisOf(*issued, "beginTime")) <=
                                  multiplySaturating(lifetime, 1000);
    if (!codeAccepted) return answer("0", "验证码错误或已过期");
    const std::string password = lowercase(param(query, "password"));
    // The code is checked before the password format, so a badly formed password leaves the code
    // in place for another try.
    if (!isPasswordDigest(password)) return answer("0", "密码格式错误");
    (*user)["password"] = password;
    (*user)["lastChangePwdTime"] = std::to_string(now());
    // Erasing the entry makes each code single-use.
    codes.erase(userId);
    return answer("1", "密码重置成功");
}

Value MakerApi::changeUserPassword(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    // The old password is lowercased before being compared with the stored digest.
    if (lowercase(param(query, "initPwd")) != text(*user, "password"))
        return answer("3", "原密码错误");
    const std::string password = lowercase(param(query, "newPwd"));
    if (!isPasswordDigest(password)) return answer("0", "密码格式错误");
    (*user)["password"] = password;
    (*user)["lastChangePwdTime"] = std::to_string(now());
    return answer("1", "密码修改成功");
}

// ---- Messages and orders -------------------------------------------------------------------

Value MakerApi::listMessage(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const long long userId = kit::longLongValue((*user)["userId"]);
    Value reply = answer("1", "查询成功");
    Value& list = reply["list"] = Value::array();
    for (const Value& message : state_["messages"]) {
        // A message without a user id goes to everybody.
        if (kit::lookup(message, "userId") && kit::longLongValue(message["userId"]) != userId)
            continue;
        list.push_back(fieldsAsText(message, {"msgId", "msgType", "msgTitle", "msgContent"}));
        // The creation time goes out as a number, the other message fields as text.
        list.back()["msgCreateTime"] = millisOf(message, "msgCreateTime");
    }
    return reply;
}

Value MakerApi::listOrder(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const long long userId = kit::longLongValue((*user)["userId"]);
    Value reply = answer("1", "查询成功");
    Value& list = reply["list"] = Value::array();
    for (const Value& order : state_["orders"]) {
        // Only the user's own orders are listed.
        if (kit::longLongValue(order.value("userId", Value())) != userId) continue;
        Value entry =
            fieldsAsText(order, {"orderId", "deviceName", "cardType", "status", "chargeType"});
        entry["createTime"] = millisOf(order, "createTime");
        entry["amount"] = kit::doubleValue(order.value("amount", Value()));
        // paidTime appears only on orders that have one, such as those paid through
        // onelineRechargeDevice.
        if (kit::lookup(order, "paidTime")) entry["paidTime"] = millisOf(order, "paidTime");
        list.push_back(std::move(entry));
    }
    return reply;
}

Value MakerApi::updOrder(const QueryPairs& query) {
    Value* order = orderWithId(param(query, "orderId"));
    if (!order) return answer("0", "订单不存在");
    // The only change supported is cancelling to status "4", and only from unpaid status "0".
    if (param(query, "status") != "4") return answer("0", "不支持的订单状态");
    if (text(*order, "status") != "0") return answer("0", "只有未付款的订单可以取消");
    (*order)["status"] = "4";
    return answer("1", "订单已取消");
}

Value MakerApi::addOrder(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const long long userId = kit::longLongValue((*user)["userId"]);
    // The vehicle must exist under that name and belong to the same user.
    Value* vehicle = vehicleWhere("deviceName", param(query, "deviceName"));
    if (!vehicle || kit::longLongValue((*vehicle)["userId"]) != userId)
        return answer("0", "车辆不存在");
    const Value* cardType = cardTypeWithCode(param(query, "cardType"));
    if (!cardType) return answer("0", "卡类型不存在");
    const std::string chargeType = param(query, "chargeType");
    // Only charge types "1" to "4" are accepted.
    if (chargeType != "1" && chargeType != "2" && chargeType != "3" && chargeType != "4") {
        return answer("0", "支付方式错误");
    }

    // The price and the state are the server's own, whatever the request says.
    const std::optional<std::int64_t> number = takeNumber(state_["settings"], "nextOrderNumber");
    // Checked last, so a used-up counter is reported only for an otherwise valid request.
    if (!number) return answer("0", "订单编号已用完");
    // The amount comes from the card type. The new order is unpaid, status "0", and its id is the
    // next order number.
    Value order = {{"orderId", std::to_string(*number)},
                   {"userId", userId},
                   {"createTime", now()},
                   {"deviceName", text(*vehicle, "deviceName")},
                   {"amount", kit::doubleValue(cardType->value("amount", Value()))},
                   {"cardType", text(*cardType, "cardType")},
                   {"status", "0"},
                   {"chargeType", chargeType}};
    // The state gets a copy; the reply is built from the local order.
    state_["orders"].push_back(order);

    Value reply = answer("1", "添加订单成功");
    reply["order"] = {{"orderId", order["orderId"]},
                      {"cardType", order["cardType"]},
                      {"deviceName", order["deviceName"]},
                      {"amount", order["amount"]},
                      {"createTime", order["createTime"]}};
    return reply;
}

Value MakerApi::addRemit(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    Value* order = orderWithId(param(query, "orderId"));
    // An order belonging to another user reads as missing.
    if (!order || kit::longLongValue((*order)["userId"]) != kit::longLongValue((*user)["userId"])) {
        return answer("0", "订单不存在");
    }
    // Only unpaid orders take a remittance; a second one for the same order is refused because the
    // first moves it to "3".
    if (text(*order, "status") != "0") return answer("0", "该订单不是未付款订单");
    const std::string remitType = param(query, "remitType");
    if (remitType != "4" && remitType != "6") return answer("0", "汇款方式错误");
    if (param(query, "remitNumber").empty()) return answer("0", "请填写汇款单号或银行卡号");
    auto amount = money(param(query, "amount"));
    // A zero amount is refused too; money already refuses negatives.
    if (!amount || *amount <= 0) return answer("0", "请填写正确的汇款金额");

    // The remittance waits for the maker's audit; the order is under review until then.
    const std::int64_t at = now();
    // The remittance starts at status "0" with auditTime equal to its creation time, while the
    // order moves to "3".
    state_["remittances"].push_back({{"orderId", text(*order, "orderId")},
                                     {"userId", (*user)["userId"]},
                                     {"remitType", remitType},
                                     {"remitNumber", param(query, "remitNumber")},
                                     {"amount", *amount},
                                     {"deviceName", text(*order, "deviceName")},
                                     {"cardType", text(*order, "cardType")},
                                     {"createTime", at},
                                     {"auditTime", at},
                                     {"status", "0"}});
    (*order)["status"] = "3";
    return answer("1", "汇款信息已提交，请等待审核");
}

// ---- Service cards -------------------------------------------------------------------------

Value MakerApi::onelineRechargeDevice(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const long long userId = kit::longLongValue((*user)["userId"]);
    Value* order = orderWithId(param(query, "orderId"));
    if (!order || kit::longLongValue((*order)["userId"]) != userId)
        return answer("0", "订单不存在");
    // Only unpaid orders can be paid; paid, cancelled and under-review ones are refused.
    if (text(*order, "status") != "0") return answer("0", "订单已处理");

    // A payment counts only when it matches the order the server made: paid through the Alipay
    // app, for the card and the price of the order.
    if (param(query, "chargeType") != "3") return answer("0", "支付方式错误");
    if (param(query, "cardType") != text(*order, "cardType"))
        return answer("0", "卡类型与订单不符");
    auto paid = money(param(query, "paidAmount"));
    // Amounts within half a cent count as equal, absorbing float rounding: 300 and "300.00" match,
    // 299.99 does not.
    if (!paid || std::fabs(*paid - kit::doubleValue((*order)["amount"])) >= 0.005) {
        return answer("0", "支付金额与订单不符");
    }
    Value* vehicle = nullptr;
    // An explicit deviceId picks the vehicle, otherwise the order's device name does. Either way
    // it must belong to the user and carry the order's name.
    if (std::string deviceId = param(query, "deviceId"); !deviceId.empty()) {
        vehicle = vehicleWhere("deviceId", deviceId);
    } else {
        vehicle = vehicleWhere("deviceName", text(*order, "deviceName"));
    }
    if (!vehicle || kit::longLongValue((*vehicle)["userId"]) != userId ||
        text(*vehicle, "deviceName") != text(*order, "deviceName")) {
        return answer("0", "车辆与订单不符");
    }
    const Value* cardType = cardTypeWithCode(text(*order, "cardType"));
    if (!cardType) return answer("0", "卡类型不存在");
    // The provider's word that the money came in, when the server can ask for it.
    if (paymentConfirmation_ && !paymentConfirmation_(text(*order, "orderId"), param(query, "paidAmount"))) {
        return answer("0", "未查到该订单的支付");
    }

    // The order changes only after credit succeeds, so a used-up recharge counter leaves it
    // unpaid.
    if (!credit(*vehicle, *cardType)) return answer("0", "充值记录编号已用完");
    const std::int64_t at = now();
    (*order)["status"] = "1";
    (*order)["paidTime"] = at;
    Value reply = answer("1", "充值成功");
    reply["paidTime"] = at;
    return reply;
}

Value MakerApi::rechargeDevice(const QueryPairs& query) {
    const std::string number = param(query, "cardNumber");
    Value* card = nullptr;
    for (Value& candidate : state_["prepaidCards"]) {
        // The loop keeps the last card with the number, not the first; an empty number matches
        // none.
        if (!number.empty() && text(candidate, "cardNumber") == number) card = &candidate;
    }
    // An unknown card and a wrong password get the same reply code.
    if (!card || text(*card, "cardPassword") != param(query, "cardPassword"))
        return answer("9", "卡号或密码错误");
    // Only a boolean true marks a card as used.
    if (kit::lookup(*card, "used") && (*card)["used"] == true) return answer("0", "该卡已被使用");
    Value* vehicle = vehicleWhere("deviceName", param(query, "deviceName"));
    // Unlike the online payment, no user is named here, so any vehicle with the name can be
    // credited.
    if (!vehicle) return answer("0", "车辆不存在");
    const Value* cardType = cardTypeWithCode(text(*card, "cardType"));
    if (!cardType) return answer("0", "卡类型不存在");
    // The card is marked used only after credit succeeds.
    if (!credit(*vehicle, *cardType)) return answer("0", "充值记录编号已用完");
    (*card)["used"] = true;
    return answer("1", "充值成功");
}

Value MakerApi::listCardType(const QueryPairs&) {
    Value reply = answer("1", "查询成功");
    Value& list = reply["list"] = Value::array();
    for (const Value& cardType : state_["cardTypes"]) {
        Value entry = fieldsAsText(cardType, {"cardType", "cardName", "cardTitle"});
        // The amount goes out as a number, the other fields as text.
        entry["amount"] = kit::doubleValue(cardType.value("amount", Value()));
        list.push_back(std::move(entry));
    }
    return reply;
}

Value MakerApi::listFare(const QueryPairs& query) {
    Value* user = userNamedBy(query);
    if (!user) return answer("0", "用户不存在");
    const long long userId = kit::longLongValue((*user)["userId"]);
    Value reply = answer("1", "查询成功");
    Value& list = reply["list"] = Value::array();
    for (const Value& vehicle : state_["vehicles"]) {
        // Only the user's own vehicles are listed, each with all sixteen record fields as text.
        if (kit::longLongValue(vehicle.value("userId", Value())) != userId) continue;
        Value record = Value::object();
        for (const char* key : serviceRecordKeys) record[key] = text(vehicle, key);
        list.push_back(std::move(record));
    }
    return reply;
}

Value MakerApi::useOneTime(const QueryPairs& query) {
    // The recharge id finds the vehicle holding that card; an empty id matches nothing.
    Value* vehicle = vehicleWhere("rechargeId", param(query, "rechargeId"));
    if (!vehicle) return answer("0", "充值记录不存在");
    if (text(*vehicle, "cardType") != "1") return answer("0", "该卡不是次卡");
    const std::int64_t at = now();
    // Checks run in order: a use still running, then expiry, then uses left.
    if (millisOf(*vehicle, "finishTime") > at) return answer("2", "本次使用尚未到期，无需使用");
    if (millisOf(*vehicle, "endTime") <= at) return answer("0", "次卡已过期");
    const long long used = kit::leadingLongLong(text(*vehicle, "usedCount"));
    if (used >= kit::leadingLongLong(text(*vehicle, "totalCount")))
        return answer("0", "次数已用完");

    // Each use opens a window of hours, 24 by default: at time t with 24 hours, finishTime becomes
    // t + 86400000.
    std::int64_t hours = kit::leadingLongLong(text(state_["settings"], "timesCardUseHours"));
    if (hours <= 0) hours = 24;
    (*vehicle)["usedCount"] = std::to_string(used + 1);
    (*vehicle)["startTime"] = std::to_string(at);
    (*vehicle)["finishTime"] =
        std::to_string(addSaturating(at, multiplySaturating(hours, hourMillis)));
    (*vehicle)["message"] = "2";
    Value reply = answer("1", "使用成功");
    reply["deviceRecharge"] = fieldsAsText(
        *vehicle,
        {"beginTime", "endTime", "cardType", "totalCount", "usedCount", "startTime", "finishTime"});
    return reply;
}

Value MakerApi::queryCtrl(const QueryPairs& query) {
    Value* vehicle = vehicleWhere("deviceName", param(query, "deviceName"));
    if (!vehicle) return answer("0", "设备不存在");
    Value reply = answer("1", "查询成功");
    std::string flag = text(*vehicle, "controlFlag");
    // A missing controlFlag, which text reads as "", reports "0".
    reply["controlFlag"] = flag.empty() ? "0" : flag;
    return reply;
}

// ---- Weather, particles and the store ------------------------------------------------------

Value MakerApi::getWeatherInfo(const QueryPairs& query) {
    const Value* record = weatherPlaceFor(param(query, "cid"));
    // An unknown cid, or a place whose record is not an object, gets the failure reply.
    if (!record || !record->is_object()) return answer("0", "暂无该地区的天气信息");
    // A record with a "message" of its own is the place's answer as it stands: an error reply
    // when that is not "1".
    if (kit::lookup(*record, "message")) return *record;
    Value reply = *record;
    reply["message"] = "1";
    // Figures are published on the hour; a record without its own times shows the current hour.
    const std::int64_t hour = now() / hourMillis * hourMillis;
    // Dividing by hourMillis and multiplying back truncates to the hour: 10:37:12 becomes
    // 10:00:00.
    if (!kit::lookup(reply, "nubrisaLastUpdate")) reply["nubrisaLastUpdate"] = hour;
    if (!kit::lookup(reply, "nubrisaUSEmbassyAQIPublishTime"))
        reply["nubrisaUSEmbassyAQIPublishTime"] = hour;
    return reply;
}

Value MakerApi::listLaserParticleCounter(const QueryPairs& query) {
    // The place only gates the reply; every known place gets the same particle list.
    if (!weatherPlaceFor(param(query, "cid"))) return answer("0", "暂无该地区的颗粒物数据");
    // The fixture lists the hours newest first; each record is stamped with its hour, counted back
    // from the current one, and the list goes out oldest first.
    const Value& hours = state_["particles"];
    const std::int64_t hour = now() / hourMillis * hourMillis;
    Value reply = answer("1", "查询成功");
    Value& list = reply["list"] = Value::array();
    // Counting i down from the end emits oldest first. Entry i is stamped i hours before the
    // current hour, so three entries go out as hour minus two, hour minus one, hour.
    for (size_t i = hours.size(); i-- > 0;) {
        if (!hours[i].is_object()) continue;
        Value record = hours[i];
        const std::int64_t createTime = hour - static_cast<std::int64_t>(i) * hourMillis;
        record["createTime"] = createTime;
        // The same moment again, in seconds.
        record["aqiEpaPublicTime"] = createTime / 1000;
        list.push_back(std::move(record));
    }
    return reply;
}

Value MakerApi::lookup(const QueryPairs& query) {
    const Value& store = state_["store"];
    Value reply = {{"resultCount", 0}, {"results", Value::array()}};
    // An empty id never matches, and a miss still answers with resultCount 0.
    if (param(query, "id").empty() || text(store, "id") != param(query, "id")) return reply;
    reply["resultCount"] = 1;
    // trackId goes out as a number, the other fields as text.
    reply["results"].push_back({{"trackId", kit::leadingLongLong(text(store, "id"))},
                                {"trackName", text(store, "trackName")},
                                {"version", text(store, "version")}});
    return reply;
}

}  // namespace sim
