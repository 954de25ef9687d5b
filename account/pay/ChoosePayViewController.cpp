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

ChoosePayViewController::ChoosePayViewController() = default;

ChoosePayViewController::~ChoosePayViewController() {
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void ChoosePayViewController::layoutOutlets() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    const payscreens::Summary summary = payscreens::addSummary(*root, 74, false);
    cardNumber = summary.cardNumber;
    cardName = summary.cardName;
    cardCount = summary.cardCount;
    amount = summary.amount;
    cardAmount = summary.cardAmount;
    rows_ = payscreens::addMethodRows(*root, summary.bottom + 10);
    choose1 = rows_[0].button;
    choose2 = rows_[1].button;
    choose3 = rows_[2].button;
    choose4 = rows_[3].button;
    chooseImage1 = rows_[0].mark;
    chooseImage2 = rows_[1].mark;
    chooseImage3 = rows_[2].mark;
    chooseImage4 = rows_[3].mark;
    for (const auto& row : rows_) {
        row.button->addTarget(weakFactory_.getWeakPtr(), &ChoosePayViewController::chooseAction,
                              kit::ControlEvent::TouchUpInside);
    }
    okButton = payscreens::addConfirmButton(*root, 460, "确认支付");
    okButton->addTarget(weakFactory_.getWeakPtr(), &ChoosePayViewController::uiOkButton,
                        kit::ControlEvent::TouchUpInside);
}

void ChoosePayViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    payscreens::installFrame(*this, "选择支付", [weak] {
        if (auto* self = weak.get()) self->backButton();
    });
    cardNumber->setText(carNumberStr);
    cardName->setText(payscreens::textOf(dict, "cardName") + ":");
    const kit::Value price = dict.is_object() && dict.contains("amount") ? dict["amount"] : kit::Value();
    amount->setText(payscreens::priceText(price));
    cardAmount->setText(payscreens::priceText(price));
    cardCount->setText("1张");
    chooseFlag = -1;
    result = [weak](const std::string& text) {
        if (auto* self = weak.get()) self->paymentResult(text);
    };
    kit::NotificationCenter::defaultCenter().addObserver(
        this, "paySusses", {}, [weak](const kit::Notification& notification) {
            if (auto* self = weak.get()) self->paySusses(notification);
        });
}

void ChoosePayViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    payscreens::showBar(*this);
}

void ChoosePayViewController::chooseAction(kit::Control& sender) { chooseRow(sender.tag()); }

void ChoosePayViewController::chooseRow(int tag) {
    chooseFlag = payscreens::markChoice(rows_, tag) ? tag : -1;
}

void ChoosePayViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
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
    const kit::Value order = json.is_object() && json.contains("order") ? json["order"] : kit::Value::object();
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
        const kit::Value cardType = order.is_object() && order.contains("cardType") ? order["cardType"] : kit::Value();
        road_.start({payscreens::textOf(order, "orderId"), payscreens::textOf(order, "cardType"),
                     payscreens::cardNameOf(cardType), carNumberStr,
                     dict.is_object() && dict.contains("amount") ? dict["amount"] : kit::Value()},
                    result);
        break;
    }
    default:
        // WeChat and Alipay web: the order stays recorded on the server, unpaid.
        break;
    }
    kit::Toast::show(view(), "添加订单成功");
}

std::optional<std::string> ChoosePayViewController::doRsa(const std::string& orderText) const {
    return ProviderPayment::doRsa(orderText);
}

void ChoosePayViewController::paymentResult(const std::string& resultText) { road_.paymentResult(resultText); }

void ChoosePayViewController::paySusses(const kit::Notification& notification) {
    road_.paySusses(notification);
}
