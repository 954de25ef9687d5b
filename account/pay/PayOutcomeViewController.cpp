/*
 * Lays out the outcome panel and the server message in code, fills them from dict in viewDidLoad,
 * then posts "update" with this screen as the object. Subclasses pick the title and whether the
 * screen reads as a success, which selects the message text and its colour. A screen given no dict
 * shows blank rows and the amount as the bare currency sign.
 */
#include "account/pay/PayOutcomeViewController.h"

#include "account/pay/PayScreens.h"
#include "app/store/Tools.h"
#include "kit/core/NotificationCenter.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"

PayOutcomeViewController::PayOutcomeViewController(std::string title, bool success)
    : screenTitle_(std::move(title)), success_(success) {}

PayOutcomeViewController::~PayOutcomeViewController() = default;

void PayOutcomeViewController::layoutOutlets() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    auto panel = payscreens::addPanel(*root, 74, 170);
    orderId = payscreens::addRow(*panel, 10, "订单编号");
    paidTime = payscreens::addRow(*panel, 40, "支付时间");
    deviceName = payscreens::addRow(*panel, 70, "车辆");
    // The fourth row has no caption. Its value label is moved left and narrowed to 130 to hold the
    // card name and a colon, with the count beside it at x 145, the same layout as the summary row
    // on the other pay screens.
    cardTypeStr = payscreens::addRow(*panel, 100, "");
    cardTypeStr->setFrame({15, 100, 130, 30});
    cardTypeStr->setTextAlignment(kit::TextAlignment::Left);
    cardNumber = std::make_shared<kit::Label>(kit::Rect{145, 100, 60, 30});
    cardNumber->setTextAlignment(kit::TextAlignment::Center);
    cardNumber->setFont(kit::Font::systemFont(15));
    cardNumber->setTextColor(Tools::getColor("333333"));
    panel->addSubview(cardNumber);
    amount = payscreens::addRow(*panel, 130, "支付金额");
    amount->setTextColor(Tools::getColor("e4393c"));

    // Starts at y 264, below the panel, which ends at 74 + 170 = 244.
    serverLabel = std::make_shared<kit::Label>(kit::Rect{15, 264, 290, 80});
    serverLabel->setFont(kit::Font::systemFont(15));
    serverLabel->setTextColor(Tools::getColor(success_ ? "333333" : "e4393c"));
    serverLabel->setNumberOfLines(0);
    root->addSubview(serverLabel);
}

void PayOutcomeViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    payscreens::installFrame(*this, screenTitle_, [weak] {
        if (auto* self = weak.get()) self->backButton();
    }, payscreens::RightItem::None);

    // A missing card type passes null, which gives an empty name, so the card row shows only ":"
    // and the success text names no card.
    const std::string cardName = payscreens::cardNameOf(dict.is_object() && dict.contains("cardType")
                                                            ? dict["cardType"]
                                                            : kit::Value());
    orderId->setText(payscreens::textOf(dict, "orderId"));
    const kit::Value* paid = dict.is_object() ? kit::lookup(dict, "paidTime") : nullptr;
    paidTime->setText(paid ? Tools::getDateStr(*paid) : std::string());
    deviceName->setText(payscreens::textOf(dict, "deviceName"));
    cardNumber->setText("1张");
    amount->setText("￥" + payscreens::textOf(dict, "amount"));
    cardTypeStr->setText(cardName + ":");
    serverLabel->setText(success_ ? "感谢您购买" + cardName + "服务，订单支付成功！服务热线：010-1234567"
                                  : "     本次充值失败，请联系我们的客服!         服务热线：010-55501234");

    // Posted each time the view loads, after every label is set.
    kit::NotificationCenter::defaultCenter().post("update", kit::NotificationObject(this));
}

void PayOutcomeViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    payscreens::showBar(*this);
}

void PayOutcomeViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popToRootViewController(kit::Animated::Yes);
}
