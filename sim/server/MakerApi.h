#pragma once
// The maker's API as the stand-in server plays it: a small state seeded from a JSON fixture
// (users, vehicles with their service cards, card types, prepaid cards, orders, remittances,
// messages, weather and particle history) and one handler per request path. The rules it checks
// are listed in sim/server/README.md.
//
// Thread-safe: the HTTP server calls handle() from its worker threads.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/Value.h"

namespace sim {

// A query's name/value pairs, decoded, in the order they came.
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class MakerApi {
public:
    // Milliseconds since 1970, the server's clock.
    using Clock = std::function<std::int64_t()>;

    // `fixture` is a JSON object; sections it lacks start empty. `clock` defaults to the system
    // clock.
    explicit MakerApi(const kit::Value& fixture, Clock clock = {});

    // The reply to `method` `path` with `query`, or none when the request is not part of the API
    // (an unknown path, or the wrong method).
    std::optional<kit::Value> handle(std::string_view method, std::string_view path,
                                     const QueryPairs& query);

    // Asks the payment provider whether it took `paidAmount` (as the provider order wrote it,
    // "300.00") for the order `orderId`. Called from the server's worker threads.
    using PaymentConfirmation =
        std::function<bool(const std::string& orderId, const std::string& paidAmount)>;
    // With a confirmation set, a card is credited through onelineRechargeDevice only for a payment
    // the provider confirms; without one (the demo), the report's own checks decide.
    void setPaymentConfirmation(PaymentConfirmation confirmation);

    // A copy of the whole state, for tests that check what a request changed.
    kit::Value state() const;

private:
    using Handler = kit::Value (MakerApi::*)(const QueryPairs& query);

    static std::optional<Handler> handlerFor(std::string_view method, std::string_view path);

    kit::Value login(const QueryPairs& query);
    kit::Value addOrUpdUserBinding(const QueryPairs& query);
    kit::Value findPasswordVerificationCode(const QueryPairs& query);
    kit::Value updateUserPassword(const QueryPairs& query);
    kit::Value changeUserPassword(const QueryPairs& query);
    kit::Value listMessage(const QueryPairs& query);
    kit::Value listOrder(const QueryPairs& query);
    kit::Value updOrder(const QueryPairs& query);
    kit::Value addOrder(const QueryPairs& query);
    kit::Value onelineRechargeDevice(const QueryPairs& query);
    kit::Value rechargeDevice(const QueryPairs& query);
    kit::Value listCardType(const QueryPairs& query);
    kit::Value addRemit(const QueryPairs& query);
    kit::Value getWeatherInfo(const QueryPairs& query);
    kit::Value listLaserParticleCounter(const QueryPairs& query);
    kit::Value listFare(const QueryPairs& query);
    kit::Value useOneTime(const QueryPairs& query);
    kit::Value queryCtrl(const QueryPairs& query);
    kit::Value lookup(const QueryPairs& query);

    // Helpers; called with `mutex_` held.
    kit::Value* userNamedBy(const QueryPairs& query);
    kit::Value* vehicleWhere(std::string_view key, std::string_view value);
    kit::Value* orderWithId(std::string_view orderId);
    const kit::Value* cardTypeWithCode(std::string_view code) const;
    const kit::Value* weatherPlaceFor(std::string_view cid) const;
    // False, with the vehicle untouched, when no recharge id is left.
    bool credit(kit::Value& vehicle, const kit::Value& cardType);
    std::int64_t now() const;

    Clock clock_;
    mutable std::mutex mutex_;
    PaymentConfirmation paymentConfirmation_;
    kit::Value state_;
};

}  // namespace sim
