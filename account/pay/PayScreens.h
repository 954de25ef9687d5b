#pragma once
// What the screens of the storyboard "pay" share: the frame of a pushed screen, the order
// summary's labels, the payment-method rows with their marks, and the texts made from an order.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/core/Value.h"
#include "kit/ui/Button.h"
#include "kit/ui/ImageView.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

namespace payscreens {

// The mark of the chosen row and of the others.
inline constexpr const char* kChosenMark = "确定选择_03.png";
inline constexpr const char* kOpenMark = "支付选择_03.png";

// Left item: the back button calling `back`; the title view with `title`; right item: an empty
// clear 88 x 44 view, or none.
enum class RightItem { Empty, None };
void installFrame(kit::ViewController& screen, const std::string& title, std::function<void()> back,
                  RightItem right = RightItem::Empty);
// Each time the screen is about to appear: the navigation bar shown, black, under a light status
// bar.
void showBar(kit::ViewController& screen);

// "￥" and the price read as a single-precision number with two decimals.
std::string priceText(const kit::Value& amount);
// The name of a card-type code in the card-type names; empty when it has none.
std::string cardNameOf(const kit::Value& cardType);
// A dictionary's value as text; empty for a missing or null entry.
std::string textOf(const kit::Value& dict, std::string_view key);
// The "message" of a reply as text; empty when it has none.
std::string replyMessage(const kit::Value& reply);

// The screen's background and its white panels.
void paintBackground(kit::View& root);
std::shared_ptr<kit::View> addPanel(kit::View& root, double y, double height);

// A caption on the left of a panel row and its value label on the right; answers the value.
std::shared_ptr<kit::Label> addRow(kit::View& panel, double y, const std::string& caption);

// The order summary: the vehicle, the card with its count and price, the total; with the order
// number and creation time above when `withOrder`.
struct Summary {
    std::shared_ptr<kit::Label> orderId;
    std::shared_ptr<kit::Label> createTime;
    std::shared_ptr<kit::Label> cardNumber;
    std::shared_ptr<kit::Label> cardName;
    std::shared_ptr<kit::Label> cardCount;
    std::shared_ptr<kit::Label> amount;
    std::shared_ptr<kit::Label> cardAmount;
    // Where the next block may start.
    double bottom = 0;
};
Summary addSummary(kit::View& root, double y, bool withOrder);
// Fills the summary from an order ("deviceName", "cardType", "amount", "orderId", "createTime").
void fillSummary(const Summary& summary, const kit::Value& order);
// An entry of a dictionary; null when missing.
kit::Value entryOf(const kit::Value& dict, const char* key);
// An order number or state as the server sends it, as text: a text, or a whole number's digits;
// anything else (none, a flag, a fraction, a list, a record) reads as nothing.
std::string orderText(const kit::Value* value);
// Whether `order` is a record with an order number: a non-empty text or a whole number.
bool hasOrderId(const kit::Value& order);
// What the user sees when the server's order comes back without one.
inline constexpr const char* kOrderFailedToast = "添加订单失败";
// What the user sees when an open order to be paid or remitted against has no order number.
inline constexpr const char* kNoOrderNumberToast = "订单编号无效，无法支付";
// A price in yuan as whole fen: a number, or a text of a number alone ("30", "30.00", " 0.5 ").
// None for anything else (no price, a flag, "30元", a negative or unbounded amount).
std::optional<long long> priceInFen(const kit::Value& price);
// Whether `order`, as the server made it, is the order confirmed on the screen: the card type
// `cardType` (a text or a whole number), the price `price` in yuan (to the fen, whatever its
// form) and the vehicle `deviceName`. A field missing or unreadable on either side is no match.
bool isOrderFor(const kit::Value& order, const kit::Value& cardType, const kit::Value& price,
                const std::string& deviceName);
// What the user sees when the server's order is not the one confirmed.
inline constexpr const char* kOrderMismatchToast = "订单与所选不符，无法支付";

// Rows to choose among, each a button over the row with its mark on the left; the buttons carry
// the tags 0, 1, ...
struct ChoiceRow {
    std::shared_ptr<kit::Button> button;
    std::shared_ptr<kit::ImageView> mark;
};
ChoiceRow addChoiceRow(kit::View& panel, double y, int tag, const std::string& title);
// Marks the row of `tag` chosen and the others open; answers whether `tag` named a row.
template <size_t N>
bool markChoice(const std::array<ChoiceRow, N>& rows, int tag);
void setMark(const ChoiceRow& row, bool chosen);

// The four payment methods by row (tag): 0 the Alipay app, 1 WeChat, 2 Alipay web, 3 bank
// remittance. The row's title, the toast its confirmation shows and the charge type the server
// records with an order.
inline constexpr int kMethodCount = 4;
inline constexpr int kAlipayRow = 0;
inline constexpr int kRemittanceRow = 3;
inline constexpr const char* kMethodTitles[kMethodCount] = {"支付宝支付", "微信支付", "支付宝网页支付",
                                                           "银行汇款"};
inline constexpr const char* kMethodToasts[kMethodCount] = {"支付宝支付", "微信支付", "支付宝网页支付", "汇款"};
inline constexpr const char* kChargeTypes[kMethodCount] = {"3", "1", "2", "4"};
inline constexpr const char* kNoMethodToast = "请选择支付方式";
// The row of a charge type; -1 for any other value.
int rowOfChargeType(std::string_view chargeType);
// The caption and the four method rows in a panel starting at `y`.
std::array<ChoiceRow, kMethodCount> addMethodRows(kit::View& root, double y);

// The wide confirm button.
std::shared_ptr<kit::Button> addConfirmButton(kit::View& root, double y, const std::string& title);

template <size_t N>
bool markChoice(const std::array<ChoiceRow, N>& rows, int tag) {
    const bool named = tag >= 0 && tag < static_cast<int>(N);
    for (size_t i = 0; i < N; ++i) setMark(rows[i], named && static_cast<int>(i) == tag);
    return named;
}

}  // namespace payscreens
