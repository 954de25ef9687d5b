#include "account/login/TWForgotPasswordViewController.h"

#include "account/login/PasswordScreens.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/Tools.h"
#include "kit/ui/Font.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toast.h"

namespace {

// A value of the kept code reply as the reset sends it: empty when it is missing.
std::string keptText(const std::optional<kit::Value>& reply, std::string_view key,
                     std::string_view innerKey = {}) {
    if (!reply) return {};
    const kit::Value* value = kit::lookup(*reply, key);
    if (value && !innerKey.empty()) value = kit::lookup(*value, innerKey);
    return value ? kit::describe(*value) : std::string();
}

}  // namespace

TWForgotPasswordViewController::TWForgotPasswordViewController() = default;

TWForgotPasswordViewController::~TWForgotPasswordViewController() { stopTimer(); }

// The form under the navigation bar of a 320 x 568 screen: name, code with its button and the
// "code sent" line, the new password twice, the OK button.
void TWForgotPasswordViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    userName = passwordscreens::makeField(90, false);
    userName->setKeyboardType(kit::KeyboardType::NumberPad);
    verificationCode = passwordscreens::makeField(145, false);
    verificationCode->setFrame({35, 145, 150, 35});
    verificationCode->setKeyboardType(kit::KeyboardType::NumberPad);
    verificationCodeBtn = passwordscreens::makeButton({190, 145, 95, 35});
    verificationCodeBtn->titleLabel()->setFont(kit::Font::systemFont(13));
    verificationCodeBtn->setTitle(NBLocalizedString("GetVerificationCode"));
    verificationCodeBtn->addTarget(weakFactory_.getWeakPtr(),
                                   &TWForgotPasswordViewController::verificationCodeAction,
                                   kit::ControlEvent::TouchUpInside);
    strLabel = std::make_shared<kit::Label>(kit::Rect{35, 185, 250, 20});
    strLabel->setFont(kit::Font::systemFont(12));
    strLabel->setTextColor(Tools::getColor("a6a6a6"));
    passWord = passwordscreens::makeField(215, true);
    rePassWord = passwordscreens::makeField(270, true);
    okBtn = passwordscreens::makeButton({35, 335, 250, 44});
    okBtn->setTitle("确定");
    okBtn->addTarget(weakFactory_.getWeakPtr(), &TWForgotPasswordViewController::uiOkButton,
                     kit::ControlEvent::TouchUpInside);
    for (const std::shared_ptr<kit::View>& view :
         std::initializer_list<std::shared_ptr<kit::View>>{userName, verificationCode,
                                                           verificationCodeBtn, strLabel, passWord,
                                                           rePassWord, okBtn}) {
        root->addSubview(view);
    }
}

void TWForgotPasswordViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    passwordscreens::installBar(*this, NBLocalizedString("RetrievePassword"), [weak] {
        if (auto self = weak.lock()) self->backButton();
    });
    userName->setPlaceholder(NBLocalizedString("userNamePlaceholder"));
    verificationCode->setPlaceholder(NBLocalizedString("inputAuthenticationCode"));
    passWord->setPlaceholder(NBLocalizedString("setNewPassword"));
    rePassWord->setPlaceholder(NBLocalizedString("resetNewPassword"));
    strLabel->setText(NBLocalizedString("sendedVerificationCode"));
    for (auto* field : {&userName, &verificationCode, &passWord, &rePassWord}) {
        (*field)->setDelegate(fieldDelegate_);
    }
}

void TWForgotPasswordViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
    strLabel->setHidden(true);
    for (auto* field : {&userName, &verificationCode, &passWord, &rePassWord}) {
        Tools::placeHolderColorWithTextField(**field);
    }
}

void TWForgotPasswordViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void TWForgotPasswordViewController::verificationCodeAction() {
    if (userName->text().empty()) {
        kit::Toast::show(view(), NBLocalizedString("numberIsNull"));
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("userAction", "findPasswordVerificationCode",
                        {{"loginName", userName->text()}}),
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) self->codeReply(json);
        },
        {});
}

void TWForgotPasswordViewController::codeReply(const kit::Value& json) {
    rootDict_ = json;
    const std::string message = passwordscreens::replyMessage(json);
    if (message == "1") {
        strLabel->setHidden(false);
        stopTimer();
        seconds_ = kCountdownSeconds;
        auto weak = weakFactory_.getWeakPtr();
        timer_ = kit::Timer::scheduleRepeating(1.0, [weak](kit::Timer&) {
            if (auto self = weak.lock()) self->timerFireMethod();
        });
    } else if (message == "2") {
        kit::Toast::show(view(), NBLocalizedString("UserNameDoesNotExist0rIsNotTheOnly"));
    } else {
        kit::Toast::show(view(), NBLocalizedString("FailedToGetVerificationCode"));
    }
}

void TWForgotPasswordViewController::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TWForgotPasswordViewController::timerFireMethod() {
    if (seconds_ == 1) {
        stopTimer();
        seconds_ = kCountdownSeconds;
        verificationCodeBtn->setTitle(NBLocalizedString("GetVerificationCode"));
        verificationCodeBtn->setUserInteractionEnabled(true);
        return;
    }
    --seconds_;
    verificationCodeBtn->setUserInteractionEnabled(false);
    verificationCodeBtn->setTitle(NBLocalizedString("GetBack") + "(" + std::to_string(seconds_) +
                                  ")");
}

void TWForgotPasswordViewController::uiOkButton() {
    const char* problem = nullptr;
    if (userName->text().empty()) {
        problem = "numberIsNull";
    } else if (verificationCode->text().empty()) {
        problem = "VerificationCodeNotNull";
    } else if (passWord->text().empty()) {
        problem = "passWordIsNull";
    } else if (passWord->text() != rePassWord->text()) {
        problem = "twoPasswordsNotMatch";
    }
    if (problem) {
        kit::Toast::show(view(), NBLocalizedString(problem));
        return;
    }
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("userAction", "updateUserPassword",
                        {{"password", Tools::md5(passWord->text())},
                         {"beginTime", keptText(rootDict_, "beginTime")},
                         {"userId", keptText(rootDict_, "user", "userId")},
                         {"verificationCode", verificationCode->text()}}),
        [weak](const kit::Value& json) {
            if (auto self = weak.lock()) self->resetReply(json);
        },
        {});
}

void TWForgotPasswordViewController::resetReply(const kit::Value& json) {
    // The kept code reply stays: a failed reset can be tried again with the same code.
    if (passwordscreens::replyMessage(json) != "1") {
        kit::Toast::show(view(), NBLocalizedString("RetrievePasswordFailure"));
        return;
    }
    auto host = passwordscreens::toastHost(*this);
    backButton();
    kit::Toast::show(host, NBLocalizedString("RetrievePasswordSuccess"));
}
