#include "account/login/TWForgotPasswordViewController.h"

#include "account/login/LoginViewController.h"
#include "account/login/PasswordScreens.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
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

// A user id as the store keys it: decimal digits that fit its 32-bit column; none otherwise.
std::optional<std::int32_t> storedUserId(const std::string& text) {
    if (text.empty() || text.size() > 9) return std::nullopt;
    std::int32_t id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        id = id * 10 + (c - '0');
    }
    return id;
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
        [weak, name = userName->text()](const kit::Value& json) {
            if (auto self = weak.lock()) self->codeReply(json, name);
        },
        {});
}

void TWForgotPasswordViewController::codeReply(const kit::Value& json, const std::string& name) {
    rootDict_ = json;
    codeName_ = name;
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
    const std::string userId = keptText(rootDict_, "user", "userId");
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("userAction", "updateUserPassword",
                        {{"password", Tools::md5(passWord->text())},
                         {"beginTime", keptText(rootDict_, "beginTime")},
                         {"userId", userId},
                         {"verificationCode", verificationCode->text()}}),
        // A reset the server accepted is kept on the phone even when this screen is gone.
        [weak, userId, name = codeName_, password = passWord->text()](const kit::Value& json) {
            const bool accepted = passwordscreens::replyMessage(json) == "1";
            if (accepted) keepResetPassword(userId, name, password);
            if (auto self = weak.lock()) self->resetReply(accepted);
        },
        {});
}

void TWForgotPasswordViewController::keepResetPassword(const std::string& userId,
                                                       const std::string& name,
                                                       const std::string& password) {
    if (userId.empty()) return;
    const std::string digest = Tools::md5(password);
    // The stored digest of the user whose password the server set, when the store holds it.
    const auto id = storedUserId(userId);
    if (id && NuBrisa::fandIsUserId(*id)) NuBrisa::updatePasswordWithUsedID_password(*id, digest);
    // A session of that user (logged in on this phone with the old password) takes it as well,
    // also one whose row the store could not keep. Only the digest changes, as in the row: the
    // chosen vehicle stays.
    auto& user = NBUserModel::sharedInstance();
    if (id && user.userIDString() == std::to_string(*id)) user.setPasswordString(digest);
    // A saved log-in of that user takes the new password, so that the form shows it: the log-in
    // of the name the code was sent for, unless the store gives that name to another user.
    if (name.empty()) return;
    const auto row = NuBrisa::fandloginName(name);
    if (row && (!id || row->user_id != *id)) return;
    LoginViewController::followSavedPassword(name, password);
}

void TWForgotPasswordViewController::resetReply(bool accepted) {
    // The kept code reply stays: a failed reset can be tried again with the same code.
    if (!accepted) {
        kit::Toast::show(view(), NBLocalizedString("RetrievePasswordFailure"));
        return;
    }
    auto host = passwordscreens::toastHost(*this);
    backButton();
    kit::Toast::show(host, NBLocalizedString("RetrievePasswordSuccess"));
}
