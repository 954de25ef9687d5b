#include "account/pay/ChoosePayViewController.h"

#include "account/pay/RemittanceViewController.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

constexpr const char* kOrderPath = "/nubrisa/orderAction/addOrder?";

// The value of `name` in the query of a request text; empty when it has none.
std::string queryValue(std::string_view text, std::string_view name) {
    const size_t question = text.find('?');
    if (question == std::string_view::npos) return {};
    std::string_view query = text.substr(question + 1);
    while (!query.empty()) {
        const size_t end = query.find('&');
        std::string_view pair = query.substr(0, end);
        if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
            return std::string(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return {};
}

}  // namespace

ChoosePayViewController::ChoosePayViewController() : PayingScreen(PaymentRoad::ReportAddress::Relative) {}

ChoosePayViewController::~ChoosePayViewController() = default;

void ChoosePayViewController::viewDidLoad() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    const double bottom = addSummary(*root, 74, false);
    addMethodRows(*root, bottom + 10, 460);
    installFrame("选择支付");
    cardNumber->setText(carNumberStr);
    cardName->setText(payscreens::textOf(dict, "cardName") + ":");
    const kit::Value price = payscreens::entryOf(dict, "amount");
    amount->setText(payscreens::priceText(price));
    cardAmount->setText(payscreens::priceText(price));
    cardCount->setText("1张");
    chooseFlag = -1;
    startPaymentObservation();
}

void ChoosePayViewController::uiOkButton() {
    if (chooseFlag < 0 || chooseFlag >= payscreens::kMethodCount) {
        kit::Toast::show(view(), payscreens::kNoMethodToast);
        return;
    }
    kit::Toast::show(view(), payscreens::kMethodToasts[chooseFlag]);
    auto& user = NBUserModel::sharedInstance();
    const std::string text =
        NBRequest::text("orderAction", "addOrder",
                        {{"deviceName", carNumberStr},
                         {"cardType", payscreens::textOf(dict, "cardType")},
                         {"amount", payscreens::textOf(dict, "amount")},
                         {"status", "0"},
                         {"chargeType", payscreens::kChargeTypes[chooseFlag]},
                         {"phoneNumber", user.phoneNumberString().value_or("")},
                         {"userId", user.userIDString().value_or("")}});
    auto& client = TWNetWork::sharedInstance();
    client.setDelegate(weakFactory_.getWeakPtr());
    client.downLoadForURL_showData_failData(text, {}, {});
}

void ChoosePayViewController::downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                               const kit::HttpResponse&,
                                                               const kit::Value& json) {
    // The delegate slot is shared: only this screen's order replies are read here.
    if (!request.url.starts_with(kOrderPath)) return;
    if (payscreens::replyMessage(json) != "1") return;
    const kit::Value order = payscreens::entryOf(json, "order");
    // Without an order number from the server there is nothing to pay or remit against: a
    // payment would go to the provider for no order, and nothing could ever be credited.
    if (!payscreens::hasOrderId(order)) {
        kit::Toast::show(view(), payscreens::kOrderFailedToast);
        return;
    }
    // The server sets the order's card, price and vehicle itself. An order for anything but what
    // the user confirmed is not theirs: paying it would take the shown price for an order the
    // server then refuses to credit, and a remittance would settle the wrong card.
    if (!payscreens::isOrderFor(order, payscreens::entryOf(dict, "cardType"), payscreens::entryOf(dict, "amount"),
                                carNumberStr)) {
        kit::Toast::show(view(), payscreens::kOrderMismatchToast);
        return;
    }
    // The method in force is the one confirmed with this order, whatever row is selected now.
    switch (payscreens::rowOfChargeType(queryValue(request.url, "chargeType"))) {
    case payscreens::kRemittanceRow:
        if (auto summary = kit::Storyboard::named("pay").instantiateAs<RemittanceViewController>(
                "RemittanceViewController")) {
            summary->dict = order;
            if (auto navigation = navigationController()) {
                navigation->pushViewController(summary, kit::Animated::Yes);
            }
        }
        break;
    case payscreens::kAlipayRow: {
        const kit::Value cardType = payscreens::entryOf(order, "cardType");
        pay({payscreens::textOf(order, "orderId"), payscreens::textOf(order, "cardType"),
             payscreens::cardNameOf(cardType), carNumberStr, payscreens::entryOf(dict, "amount")});
        break;
    }
    default:
        // WeChat and Alipay web: the order stays recorded on the server, unpaid.
        break;
    }
    kit::Toast::show(view(), "添加订单成功");
}
