#include "account/login/TWRePassWOrdViewController.h"

#include "account/login/LoginViewController.h"
#include "account/login/PasswordScreens.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/net/TWNetWork.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Toast.h"

TWRePassWOrdViewController::TWRePassWOrdViewController() = default;
TWRePassWOrdViewController::~TWRePassWOrdViewController() = default;

// The three fields and the submit button under the navigation bar of a 320 x 568 screen.
void TWRePassWOrdViewController::layoutOutlets() {
    const auto& root = view();
    root->setBackgroundColor(Tools::getColor("1e2634"));
    oldPassword = passwordscreens::makeField(100, true);
    passwordNew = passwordscreens::makeField(155, true);
    rePasswordNew = passwordscreens::makeField(210, true);
    submitBtn = passwordscreens::makeButton({35, 280, 250, 44});
    submitBtn->addTarget(weakFactory_.getWeakPtr(), &TWRePassWOrdViewController::uiOkButton,
                         kit::ControlEvent::TouchUpInside);
    root->addSubview(oldPassword);
    root->addSubview(passwordNew);
    root->addSubview(rePasswordNew);
    root->addSubview(submitBtn);
}

void TWRePassWOrdViewController::viewDidLoad() {
    layoutOutlets();
    auto weak = weakFactory_.getWeakPtr();
    passwordscreens::installBar(*this, NBLocalizedString("forgotPassword"), [weak] {
        if (auto self = weak.lock()) self->backButton();
    });
    oldPassword->setPlaceholder(NBLocalizedString("oldPassword"));
    passwordNew->setPlaceholder(NBLocalizedString("newPassword"));
    rePasswordNew->setPlaceholder(NBLocalizedString("confirmPassword"));
    submitBtn->setTitle(NBLocalizedString("submit"));
    for (auto* field : {&oldPassword, &passwordNew, &rePasswordNew}) {
        (*field)->setDelegate(fieldDelegate_);
    }
}

void TWRePassWOrdViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    passwordscreens::showDarkBar(*this);
    for (auto* field : {&oldPassword, &passwordNew, &rePasswordNew}) {
        Tools::placeHolderColorWithTextField(**field);
    }
}

void TWRePassWOrdViewController::backButton() {
    if (auto navigation = navigationController()) navigation->popViewController(kit::Animated::Yes);
}

void TWRePassWOrdViewController::uiOkButton() {
    const std::string& old = oldPassword->text();
    const std::string& fresh = passwordNew->text();
    const char* problem = nullptr;
    if (old.empty()) {
        problem = "oldPasswordNotNull";
    } else if (fresh.empty()) {
        problem = "newPasswordNotNull";
    } else if (fresh != rePasswordNew->text()) {
        problem = "twoPasswordsNotMatch";
    } else if (fresh == old) {
        problem = "TheOldAndNewPasswordAs";
    }
    if (problem) {
        kit::Toast::show(view(), NBLocalizedString(problem));
        return;
    }
    auto& user = NBUserModel::sharedInstance();
    auto weak = weakFactory_.getWeakPtr();
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("userAction", "changeUserPassword",
                        {{"userId", user.userIDString().value_or("")},
                         {"initPwd", Tools::md5(old)},
                         {"newPwd", Tools::md5(fresh)}}),
        // The phone learns an accepted change even when this screen is gone by then; only what
        // the screen shows is dropped with it.
        [weak, fresh, name = user.login_nameString().value_or("")](const kit::Value& json) {
            const std::string message = passwordscreens::replyMessage(json);
            if (message == "1") keepChangedPassword(name, fresh);
            if (auto self = weak.lock()) self->changeReply(message);
        },
        {});
}

void TWRePassWOrdViewController::keepChangedPassword(const std::string& name,
                                                     const std::string& newPassword) {
    // Only the password column changes. The saved log-in follows when it is this user's, so
    // that the form and the local log-in agree with the new password; the session model is
    // reloaded while this user is still the one logged in. A user the store could not keep (a
    // log-in the phone could not save) still has its saved log-in and session follow.
    const std::string digest = Tools::md5(newPassword);
    const auto row = NuBrisa::fandloginName(name);
    if (row) NuBrisa::updatePasswordWithUsedID_password(row->user_id, digest);
    LoginViewController::followSavedPassword(name, newPassword);
    auto& user = NBUserModel::sharedInstance();
    if (name.empty() || user.login_nameString() != name) return;
    if (row) {
        user.loadUserModelFromNuBrisa(NuBrisa::fandloginName(name));
    } else {
        user.setPasswordString(digest);
    }
}

void TWRePassWOrdViewController::changeReply(const std::string& message) {
    if (message == "3") {
        kit::Toast::show(view(), NBLocalizedString("OldPasswordError"));
        return;
    }
    if (message != "1") {
        kit::Toast::show(view(), NBLocalizedString("PasswordChangeFailure"));
        return;
    }
    auto host = passwordscreens::toastHost(*this);
    backButton();
    kit::Toast::show(host, NBLocalizedString("ThePasswordIsChanged"));
}
