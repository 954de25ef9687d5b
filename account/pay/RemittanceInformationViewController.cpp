/*
 * Builds the remittance form inside controlView and records which kind of number the user holds.
 * It sends the filled form as an addRemit request and shows the server's "tips" as a toast.
 * chooseRow keeps the number label and chooseFlag in step with the marked row. The keyboard
 * observers are added when the view loads and again each time the screen returns, and removed when
 * it disappears. keyboardWillShow and keyboardWillHide move only controlView's y, using the field
 * remembered in tempTextFiled.
 */
#include "account/pay/RemittanceInformationViewController.h"

#include <chrono>

#include "account/login/PasswordScreens.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/pay/ProviderPayment.h"
#include "app/store/NBUserModel.h"
#include "app/store/Tools.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/Font.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Screen.h"
#include "kit/ui/Toast.h"

namespace {

// The remit types by row: the label naming the number field and the remitType sent.
constexpr const char* kNumberLabels[] = {"汇款单号:", "银行卡号:"};
// Indexed by row tag, in step with kNumberLabels: row 0 sends 6 and row 1 sends 4.
constexpr int kRemitTypes[] = {6, 4};
// controlView's top while no keyboard shows; keyboardWillHide puts it back here.
constexpr double kControlTop = 44;

std::shared_ptr<kit::TextField> makeField(const kit::Rect& frame) {
    auto field = std::make_shared<kit::TextField>(frame);
    field->setFont(kit::Font::systemFont(15));
    field->setTextColor(Tools::getColor("333333"));
    field->setBorderStyle(kit::TextBorderStyle::Line);
    return field;
}

std::shared_ptr<kit::Label> makeCaption(const kit::Rect& frame, const std::string& text) {
    auto label = std::make_shared<kit::Label>(frame);
    label->setFont(kit::Font::systemFont(15));
    label->setTextColor(Tools::getColor("808080"));
    label->setText(text);
    return label;
}

}  // namespace

RemittanceInformationViewController::~RemittanceInformationViewController() {
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

// The form lies in controlView, which starts under the navigation bar and moves up as a whole
// when the keyboard would cover the field being edited.
void RemittanceInformationViewController::layoutOutlets() {
    const auto& root = view();
    payscreens::paintBackground(*root);
    const double height = kit::Screen::bounds().height() - 45;
    controlView = std::make_shared<kit::View>(kit::Rect{0, kControlTop, 320, height});
    root->addSubview(controlView);

    const double typesTop = addSummary(*controlView, 30, true) + 10;
    fillSummary(dict);

    auto types = payscreens::addPanel(*controlView, typesTop, 88);
    rows_[0] = payscreens::addChoiceRow(*types, 0, 0, "汇款单号");
    rows_[1] = payscreens::addChoiceRow(*types, 44, 1, "银行卡号");
    choose1 = rows_[0].button;
    choose2 = rows_[1].button;
    chooseImage1 = rows_[0].mark;
    chooseImage2 = rows_[1].mark;
    for (const auto& row : rows_) {
        row.button->addTarget(weakFactory_.getWeakPtr(), &RemittanceInformationViewController::chooseAction,
                              kit::ControlEvent::TouchUpInside);
    }

    // The type panel is 88 high, so the form starts 10 below it. The form ends at typesTop + 188,
    // and the button at typesTop + 208 sits 20 below that.
    auto form = payscreens::addPanel(*controlView, typesTop + 98, 90);
    remittanceNoLabel = makeCaption({15, 5, 85, 35}, kNumberLabels[0]);
    remittanceOrderNo = makeField({100, 5, 205, 35});
    remittanceOrderNo->setKeyboardType(kit::KeyboardType::NumberPad);
    form->addSubview(remittanceNoLabel);
    form->addSubview(remittanceOrderNo);
    form->addSubview(makeCaption({15, 50, 85, 35}, "汇款金额:"));
    remittanceAmount = makeField({100, 50, 205, 35});
    remittanceAmount->setKeyboardType(kit::KeyboardType::DecimalPad);
    form->addSubview(remittanceAmount);

    okButton = payscreens::addConfirmButton(*controlView, typesTop + 208, "提交");
    okButton->addTarget(weakFactory_.getWeakPtr(), &RemittanceInformationViewController::uiOkButton,
                        kit::ControlEvent::TouchUpInside);
}

void RemittanceInformationViewController::viewDidLoad() {
    carNumberStr = payscreens::textOf(dict, "deviceName");
    layoutOutlets();
    installFrame("汇款信息");
    // shared_from_this needs the controller to be owned by a shared_ptr; both fields get it as
    // their delegate.
    auto self = std::static_pointer_cast<RemittanceInformationViewController>(shared_from_this());
    remittanceOrderNo->setDelegate(self);
    remittanceAmount->setDelegate(self);
    // This runs after layoutOutlets because chooseRow writes remittanceNoLabel. Row 0 sets
    // chooseFlag to 6 and shows the receipt-number label.
    chooseRow(0);
    startKeyboardObservation();
}

void RemittanceInformationViewController::startKeyboardObservation() {
    // Both viewDidLoad and viewWillAppear call this; the flag keeps the keyboard observers from
    // being added twice.
    if (observingKeyboard_) return;
    observingKeyboard_ = true;
    auto weak = weakFactory_.getWeakPtr();
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(this, kit::Keyboard::willShowNotification, {},
                       [weak](const kit::Notification& notification) {
                           if (auto* self = weak.get()) self->keyboardWillShow(notification);
                       });
    center.addObserver(this, kit::Keyboard::willHideNotification, {},
                       [weak](const kit::Notification& notification) {
                           if (auto* self = weak.get()) self->keyboardWillHide(notification);
                       });
}

void RemittanceInformationViewController::viewWillAppear(kit::Animated animated) {
    PayOrderScreen::viewWillAppear(animated);
    // The keyboard is watched again when the screen comes back on screen.
    if (isViewLoaded()) startKeyboardObservation();
}

void RemittanceInformationViewController::viewDidDisappear(kit::Animated animated) {
    kit::ViewController::viewDidDisappear(animated);
    // Removes this screen's observers, then clears the flag so that viewWillAppear adds them
    // again.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
    observingKeyboard_ = false;
}

void RemittanceInformationViewController::chooseAction(kit::Control& sender) { chooseRow(sender.tag()); }

void RemittanceInformationViewController::chooseRow(int tag) {
    if (!payscreens::markChoice(rows_, tag)) {
        chooseFlag = -1;
        return;
    }
    // Tag 1, for example, shows "银行卡号:" and sets chooseFlag to 4. A rejected tag leaves the label
    // as it was.
    remittanceNoLabel->setText(kNumberLabels[tag]);
    chooseFlag = kRemitTypes[tag];
}

void RemittanceInformationViewController::textFieldDidBeginEditing(kit::TextField& field) {
    // The field is remembered so keyboardWillShow can find the panel that holds it and uiOkButton
    // can close the keyboard.
    tempTextFiled = std::static_pointer_cast<kit::TextField>(field.shared_from_this());
}

bool RemittanceInformationViewController::textFieldShouldReturn(kit::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void RemittanceInformationViewController::keyboardWillShow(const kit::Notification& notification) {
    const kit::Rect end = view()->convertRectFrom(
        kit::Keyboard::frameFromUserInfo(notification.userInfo, kit::Keyboard::frameEndKey), nullptr);
    const double keyboard = end.height();
    const auto block = tempTextFiled ? tempTextFiled->superview() : nullptr;
    const double blockY = block ? block->frame().y() : 0;
    const double screen = kit::Screen::bounds().height();
    // The keyboard height, the y of the edited field's panel within controlView and 205 are
    // compared with the screen height less 44. With screen 568, keyboard 216 and panel y 300: 216
    // + 300 + 205 = 721 ≥ 524, so controlView's y becomes 568 − 216 − 300 − 225 = −173. That puts
    // the panel's top at 127, which is 225 above the keyboard's top at 352, whatever the panel's
    // y. With no field remembered, the panel y counts as 0.
    if (keyboard + blockY + 205 >= screen - 44) {
        controlView->setFrame({0, screen - keyboard - blockY - 225, 320, screen - 45});
    }
}

void RemittanceInformationViewController::keyboardWillHide(const kit::Notification&) {
    kit::Rect frame = controlView->frame();
    controlView->setFrame({frame.x(), kControlTop, frame.width(), frame.height()});
}

void RemittanceInformationViewController::uiOkButton() {
    if (tempTextFiled) tempTextFiled->resignFirstResponder();
    // Only 4 and 6 pass, the two codes chooseRow sets; -1 (no row chosen) stops here with a toast.
    if (chooseFlag != 4 && chooseFlag != 6) {
        kit::Toast::show(view(), "请选择汇款方式");
        return;
    }
    // A remittance is filed against the server's order; without its number there is none.
    if (!payscreens::hasOrderId(dict)) {
        kit::Toast::show(view(), payscreens::kNoOrderNumberToast);
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        kit::RunLoop::now().time_since_epoch()).count();
    // Whole seconds times 1000, so 12.9 s after the epoch gives "12000". The same text is sent as
    // both createTime and auditTime.
    const std::string now = std::to_string(static_cast<long long>(seconds) * 1000);
    auto& user = NBUserModel::sharedInstance();
    // A user model without a login name or id sends an empty text for it. deviceId is derived from
    // the order's deviceName kept in carNumberStr.
    const std::string text = NBRequest::text(
        "remitAction", "addRemit",
        {{"orderId", payscreens::textOf(dict, "orderId")},
         {"loginName", user.login_nameString().value_or("")},
         {"userId", user.userIDString().value_or("")},
         {"createTime", now},
         {"remitType", std::to_string(chooseFlag)},
         {"remitNumber", remittanceOrderNo->text()},
         {"deviceId", ProviderPayment::deviceIdFor(carNumberStr)},
         {"deviceName", carNumberStr},
         {"cardType", payscreens::textOf(dict, "cardType")},
         {"amount", remittanceAmount->text()},
         {"status", "0"},
         {"auditTime", now}});
    auto weak = weakFactory_.getWeakPtr();
    // The reply holds a weak pointer, so a reply that arrives after the screen is gone shows
    // nothing; no failure operation is given.
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        text,
        [weak](const kit::Value& reply) {
            if (auto* self = weak.get()) self->handleRemitReply(reply);
        },
        {});
}

void RemittanceInformationViewController::handleRemitReply(const kit::Value& reply) {
    // The toast shows whatever "tips" the reply carries, without checking the reply's result, and
    // the screen stays open.
    kit::Toast::show(view(), payscreens::textOf(reply, "tips"));
}
