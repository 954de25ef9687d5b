/*
 * Builds the pieces the pay screens assemble: the frame and dark bar borrowed from the password
 * screens, white panels of 30-high caption and value rows on a 320-wide layout, the order summary
 * and the payment-method rows. It also holds the readers that turn an order's values into text and
 * check that the order the server made is the one confirmed. orderText and priceInFen normalise
 * card type and price so that text and numbers compare alike, and isOrderFor combines them.
 */
#include "account/pay/PayScreens.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "account/login/PasswordScreens.h"
#include "app/store/Tools.h"
#include "device/dashboard/Globals.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/NavigationItem.h"

namespace payscreens {

namespace {

constexpr double kWidth = 320;
constexpr double kRowHeight = 30;

std::shared_ptr<kit::Label> makeLabel(const kit::Rect& frame, kit::Color color, double size,
                                      kit::TextAlignment alignment) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setFont(kit::Font::systemFont(size));
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

}  // namespace

void installFrame(kit::ViewController& screen, const std::string& title, std::function<void()> back,
                  RightItem right) {
    passwordscreens::installBar(screen, title, std::move(back));
    // With Empty, the right item is left as installBar set it.
    if (right == RightItem::None) screen.navigationItem().setRightBarButtonItem(nullptr);
}

void showBar(kit::ViewController& screen) { passwordscreens::showDarkBar(screen); }

std::string priceText(const kit::Value& amount) {
    char text[64];
    // The value passes through float before printing, so it is shown at single precision; 30 gives
    // "￥30.00" and 19.5 gives "￥19.50".
    std::snprintf(text, sizeof text, "￥%.2f", static_cast<double>(static_cast<float>(kit::doubleValue(amount))));
    return text;
}

std::string cardNameOf(const kit::Value& cardType) {
    // A text code is used as it is, a number is turned into text by kit::describe, and null gives
    // an empty code.
    const std::string code = cardType.is_string() ? cardType.get<std::string>()
                             : cardType.is_null() ? std::string()
                                                  : kit::describe(cardType);
    // If the global card-type names are not a dictionary, no code has a name.
    const kit::Value* name = cardTypeNames.is_object() ? kit::lookup(cardTypeNames, code) : nullptr;
    if (!name || name->is_null()) return {};
    return name->is_string() ? name->get<std::string>() : kit::describe(*name);
}

std::string textOf(const kit::Value& dict, std::string_view key) {
    const kit::Value* value = dict.is_object() ? kit::lookup(dict, key) : nullptr;
    if (!value || value->is_null()) return {};
    return value->is_string() ? value->get<std::string>() : kit::describe(*value);
}

std::string replyMessage(const kit::Value& reply) { return passwordscreens::replyMessage(reply); }

void paintBackground(kit::View& root) { root.setBackgroundColor(Tools::getColor("efeff4")); }

std::shared_ptr<kit::View> addPanel(kit::View& root, double y, double height) {
    auto panel = std::make_shared<kit::View>(kit::Rect{0, y, kWidth, height});
    panel->setBackgroundColor(kit::Color::whiteColor());
    root.addSubview(panel);
    return panel;
}

std::shared_ptr<kit::Label> addRow(kit::View& panel, double y, const std::string& caption) {
    // The caption spans x 15 to 110 and the right-aligned value x 110 to 305; both are 30 high.
    auto captionLabel = makeLabel({15, y, 95, kRowHeight}, Tools::getColor("808080"), 15,
                                  kit::TextAlignment::Left);
    captionLabel->setText(caption);
    panel.addSubview(captionLabel);
    auto value = makeLabel({110, y, 195, kRowHeight}, Tools::getColor("333333"), 15,
                           kit::TextAlignment::Right);
    panel.addSubview(value);
    return value;
}

Summary addSummary(kit::View& root, double y, bool withOrder) {
    Summary summary;
    // The panel holds five rows with the order or three without, plus 10 above and below, so it is
    // 170 or 110 high. At y 74 with the order, bottom is 244.
    const double rows = withOrder ? 5 : 3;
    auto panel = addPanel(root, y, rows * kRowHeight + 20);
    double rowY = 10;
    if (withOrder) {
        summary.orderId = addRow(*panel, rowY, "订单编号");
        rowY += kRowHeight;
        summary.createTime = addRow(*panel, rowY, "下单时间");
        rowY += kRowHeight;
    }
    summary.cardNumber = addRow(*panel, rowY, "车辆");
    rowY += kRowHeight;
    // The card's name, its count and its price on one row.
    summary.cardName = makeLabel({15, rowY, 130, kRowHeight}, Tools::getColor("333333"), 15,
                                 kit::TextAlignment::Left);
    summary.cardCount = makeLabel({145, rowY, 60, kRowHeight}, Tools::getColor("333333"), 15,
                                  kit::TextAlignment::Center);
    summary.amount = makeLabel({205, rowY, 100, kRowHeight}, Tools::getColor("333333"), 15,
                               kit::TextAlignment::Right);
    panel->addSubview(summary.cardName);
    panel->addSubview(summary.cardCount);
    panel->addSubview(summary.amount);
    rowY += kRowHeight;
    summary.cardAmount = addRow(*panel, rowY, "合计");
    summary.cardAmount->setTextColor(Tools::getColor("e4393c"));
    summary.bottom = y + panel->frame().height();
    return summary;
}

kit::Value entryOf(const kit::Value& dict, const char* key) {
    // Returns a copy of the entry; if dict is not a dictionary, the result is also null.
    return dict.is_object() && dict.contains(key) ? dict[key] : kit::Value();
}

std::string orderText(const kit::Value* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    // Any other value falls through to empty, so an order id of 12.5 reads as no order number.
    if (value->is_number_integer() || value->is_number_unsigned()) return kit::describe(*value);
    return {};
}

bool hasOrderId(const kit::Value& order) {
    return !orderText(kit::lookup(order, "orderId")).empty();
}

std::optional<long long> priceInFen(const kit::Value& price) {
    // Beyond this a price is no price, and its fen no longer fit a whole number exactly.
    constexpr double kLargest = 1e9;
    double yuan = 0;
    if (price.is_number()) {
        yuan = price.get<double>();
    } else if (price.is_string()) {
        std::string_view text = price.get_ref<const std::string&>();
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
        if (text.empty()) return std::nullopt;
        // The fixed format accepts no exponent and from_chars accepts no leading '+'. "1e3" stops
        // after "1" and "+5" fails; both give none, because the whole text must be consumed.
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), yuan,
                                                  std::chars_format::fixed);
        if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    // NaN and infinities are refused before scaling, and the bound keeps yuan * 100 well within
    // long long.
    if (!std::isfinite(yuan) || yuan < 0 || yuan > kLargest) return std::nullopt;
    // Rounding to the nearest fen absorbs binary error: 19.99 * 100 comes out just under 1999 and
    // rounds to 1999, and "30.00" gives 3000.
    return std::llround(yuan * 100);
}

bool isOrderFor(const kit::Value& order, const kit::Value& cardType, const kit::Value& price,
                const std::string& deviceName) {
    if (!order.is_object()) return false;
    const std::string confirmedCard = orderText(&cardType);
    // Both sides pass through orderText, so a text code and a whole number compare by their text.
    // An empty confirmed card never matches.
    if (confirmedCard.empty() || orderText(kit::lookup(order, "cardType")) != confirmedCard) return false;
    const kit::Value* vehicle = kit::lookup(order, "deviceName");
    // The vehicle must be text equal to the confirmed name byte for byte; a number or an empty
    // name never matches.
    if (deviceName.empty() || !vehicle || !vehicle->is_string() || vehicle->get<std::string>() != deviceName) {
        return false;
    }
    const std::optional<long long> confirmedPrice = priceInFen(price);
    // Prices are compared in whole fen, so 30, "30" and "30.00" agree. If the confirmed price
    // cannot be read, the order's price is never read.
    return confirmedPrice && priceInFen(entryOf(order, "amount")) == confirmedPrice;
}

// Every label except orderId and createTime must exist, which addSummary ensures; those two are
// set only when the summary was built with the order.
void fillSummary(const Summary& summary, const kit::Value& order) {
    summary.cardNumber->setText(textOf(order, "deviceName"));
    summary.cardName->setText(cardNameOf(entryOf(order, "cardType")) + ":");
    // The single card's price appears twice: on the card row and as the total.
    summary.amount->setText(priceText(entryOf(order, "amount")));
    summary.cardAmount->setText(priceText(entryOf(order, "amount")));
    summary.cardCount->setText("1张");
    if (summary.orderId) summary.orderId->setText(textOf(order, "orderId"));
    if (summary.createTime) summary.createTime->setText(Tools::getDateStr(entryOf(order, "createTime")));
}

ChoiceRow addChoiceRow(kit::View& panel, double y, int tag, const std::string& title) {
    ChoiceRow row;
    // The 22-point mark sits 11 below the row top, which centres it in the 44-high row.
    row.mark = std::make_shared<kit::ImageView>(kit::Rect{15, y + 11, 22, 22});
    row.button = std::make_shared<kit::Button>(kit::Rect{0, y, kWidth, 44});
    row.button->setTag(tag);
    row.button->setTitle(title);
    row.button->setTitleColor(Tools::getColor("333333"));
    row.button->titleLabel()->setFont(kit::Font::systemFont(15));
    row.button->setContentHorizontalAlignment(kit::ContentHorizontalAlignment::Left);
    // The 50-point title inset clears the mark on the left.
    row.button->setTitleEdgeInsets({0, 50, 0, 0});
    panel.addSubview(row.button);
    // The mark is added after the button, so it is drawn above it.
    panel.addSubview(row.mark);
    // Each row starts with the open mark.
    setMark(row, false);
    return row;
}

void setMark(const ChoiceRow& row, bool chosen) {
    row.mark->setImage(kit::Image::named(chosen ? kChosenMark : kOpenMark));
}

int rowOfChargeType(std::string_view chargeType) {
    // "3" gives row 0, the Alipay app, and "4" gives row 3, remittance; an empty or unknown type
    // gives -1.
    for (int row = 0; row < kMethodCount; ++row) {
        if (chargeType == kChargeTypes[row]) return row;
    }
    return -1;
}

std::array<ChoiceRow, kMethodCount> addMethodRows(kit::View& root, double y) {
    auto caption = makeLabel({15, y, 290, 30}, Tools::getColor("808080"), 14, kit::TextAlignment::Left);
    caption->setText("选择支付方式");
    root.addSubview(caption);
    // The caption is 30 high, then the panel at y + 30 holds four 44-high rows, 176 in all. Each
    // button's tag equals its row index.
    auto panel = addPanel(root, y + 30, 44 * kMethodCount);
    std::array<ChoiceRow, kMethodCount> rows;
    for (int row = 0; row < kMethodCount; ++row) {
        rows[static_cast<size_t>(row)] = addChoiceRow(*panel, 44.0 * row, row, kMethodTitles[row]);
    }
    return rows;
}

std::shared_ptr<kit::Button> addConfirmButton(kit::View& root, double y, const std::string& title) {
    // 250 wide at x 35, which centres it in the 320-wide layout.
    auto button = passwordscreens::makeButton({35, y, 250, 44});
    button->setTitle(title);
    root.addSubview(button);
    return button;
}

}  // namespace payscreens
