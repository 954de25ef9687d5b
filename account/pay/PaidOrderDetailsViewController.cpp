/*
 * Builds seven caption and value rows from the order in dict. The rows are 44 high, start at y 84
 * and each has a faint separator beneath it. valueLabels keeps the value labels from top to
 * bottom. The texts are set once, in viewDidLoad, so dict must be filled before the view loads;
 * later changes to dict are not shown.
 */
#include "account/pay/PaidOrderDetailsViewController.h"

#include <utility>

#include "account/login/PasswordScreens.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"

namespace {

constexpr double kFirstRowY = 84;
constexpr double kRowHeight = 44;

std::string textOf(const kit::Value& entry, std::string_view key) {
    const kit::Value* value = kit::lookup(entry, key);
    return value ? kit::describe(*value) : std::string();
}

std::string timeOf(const kit::Value& entry, std::string_view key) {
    const kit::Value* value = kit::lookup(entry, key);
    return value ? Tools::getDateStr(*value) : std::string();
}

}  // namespace

void PaidOrderDetailsViewController::viewDidLoad() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    // shared_from_this needs the screen to be owned by a shared_ptr, as the storyboard's factory
    // makes it. The back closure holds the screen weakly, so it does not keep the screen alive.
    std::weak_ptr<PaidOrderDetailsViewController> weak =
        std::static_pointer_cast<PaidOrderDetailsViewController>(shared_from_this());
    passwordscreens::installBar(*this, "订单详情", [weak] {
        if (auto self = weak.lock()) self->backButton();
    });

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"订单编号", textOf(dict, "orderId")},
        {"充值车辆", textOf(dict, "deviceName")},
        {"服务卡", textOf(cardTypeNames, textOf(dict, "cardType"))},
        {"金额", "￥" + textOf(dict, "amount")},
        {"下单时间", timeOf(dict, "createTime")},
        {"付款时间", timeOf(dict, "paidTime")},
        {"订单状态", "已付款"},
    };
    double y = kFirstRowY;
    for (const auto& [name, value] : rows) {
        auto nameLabel = std::make_shared<kit::Label>(kit::Rect{20, y, 90, kRowHeight});
        nameLabel->setFont(kit::Font::systemFont(15));
        nameLabel->setTextColor(Tools::getColor("a6a6a6"));
        nameLabel->setText(name);
        auto valueLabel = std::make_shared<kit::Label>(kit::Rect{110, y, 190, kRowHeight});
        valueLabel->setFont(kit::Font::systemFont(15));
        valueLabel->setTextColor(kit::Color::whiteColor());
        valueLabel->setTextAlignment(kit::TextAlignment::Right);
        valueLabel->setText(value);
        // The half-point separator sits in the last half point of the row, so rows stack with no
        // gap: 84, 128, 172 and so on.
        auto line = std::make_shared<kit::View>(kit::Rect{20, y + kRowHeight - 0.5, 280, 0.5});
        line->setBackgroundColor(kit::Color::white(1, 0.15));
        root->addSubview(nameLabel);
        root->addSubview(valueLabel);
        root->addSubview(line);
        valueLabels.push_back(valueLabel);
        y += kRowHeight;
    }
}

void PaidOrderDetailsViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
}

void PaidOrderDetailsViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}
