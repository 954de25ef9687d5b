/*
 * Logs the user in from a phone number and password, either against the locally stored user row or
 * through the server. A known name whose stored password matches logs in with no network; an
 * unknown name goes to the server, and so does a mismatching stored password while the network is
 * reachable. Server attempts are kept in sent_, keyed by the request text, and the client's
 * delegate callbacks use takeSent to match each reply to its attempt and drop any other request. A
 * success saves the keychain record and the user row, loads NBUserModel and returns the container
 * to its root. A save that fails raises a storage alert.
 */
#include "account/login/LoginViewController.h"

#include "account/login/PasswordScreens.h"
#include "account/login/TWForgotPasswordViewController.h"
#include "app/Localization.h"
#include "app/net/NBRequest.h"
#include "app/PushClientId.h"
#include "app/net/RZReachabilityManager.h"
#include "app/net/TWNetWork.h"
#include "app/store/BXKeychain.h"
#include "app/store/NBUserModel.h"
#include "app/store/NuBrisa.h"
#include "app/store/Tools.h"
#include "kit/core/RunLoop.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/Keyboard.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/Storyboard.h"
#include "kit/ui/Toast.h"

namespace {

// Whether a request text (relative, as the screen sent it) is a request to `path`.
bool isRequestTo(std::string_view url, std::string_view path) {
    // For example, with path "a/b", both "a/b" and "a/b?x=1" match, but "a/bc" does not.
    if (url.substr(0, path.size()) != path) return false;
    return url.size() == path.size() || url[path.size()] == '?';
}

}  // namespace

LoginViewController::LoginViewController() = default;

LoginViewController::~LoginViewController() {
    // The observers are removed here as well, for a screen destroyed without viewDidDisappear
    // having run.
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void LoginViewController::viewDidLoad() {
    layoutOutlets();
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true);
    userName->setPlaceholder(NBLocalizedString("userNamePlaceholder"));
    passWord->setPlaceholder(NBLocalizedString("passWordPlaceholder"));
    forgotPassword->setTitle(NBLocalizedString("forgotPassword") + "?");
    safetyTips->setText(NBLocalizedString("safetyTips"));
    loginBtn->setClipsToBounds(true);
    loginBtn->layer()->setCornerRadius(33.0);
    loginBtn->layer()->setBorderWidth(1.0);
    // Both fields share one delegate, so the return key dismisses the keyboard in either.
    for (auto* field : {&userName, &passWord}) (*field)->setDelegate(fieldDelegate_);

    auto weak = weakFactory_.getWeakPtr();
    auto& center = kit::NotificationCenter::defaultCenter();
    // Both observers are registered under `this`, so a single removeObserver(this) drops them
    // together.
    center.addObserver(this, kit::Keyboard::willShowNotification, {},
                       [weak](const kit::Notification& notification) {
                           if (auto self = weak.lock()) self->keyboadWillShow(notification);
                       });
    center.addObserver(this, kit::Keyboard::willHideNotification, {},
                       [weak](const kit::Notification& notification) {
                           if (auto self = weak.lock()) self->keyboardWillHide(notification);
                       });
    // A tap anywhere on the view dismisses the keyboard from both fields.
    view()->addGestureRecognizer(std::make_shared<kit::TapGestureRecognizer>(
        [weak](kit::TapGestureRecognizer&) {
            if (auto self = weak.lock()) self->hideKeyboard();
        }));
}

void LoginViewController::viewWillAppear(kit::Animated animated) {
    kit::ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(true, animated);
    Tools::placeHolderColorWithTextField(*userName);
    Tools::placeHolderColorWithTextField(*passWord);
    // The fields show the saved log-in, or nothing; whatever was typed before is replaced.
    std::string name;
    std::string password;
    if (auto record = BXKeychain::load(kRecordKey)) {
        // A missing record, or a missing key in it, leaves that field empty. describe turns
        // whatever value is stored into text.
        if (const kit::Value* value = kit::lookup(*record, kRecordName)) name = kit::describe(*value);
        if (const kit::Value* value = kit::lookup(*record, kRecordPassword))
            password = kit::describe(*value);
    }
    userName->setText(std::move(name));
    passWord->setText(std::move(password));
}

void LoginViewController::viewDidDisappear(kit::Animated animated) {
    kit::ViewController::viewDidDisappear(animated);
    kit::NotificationCenter::defaultCenter().removeObserver(this);
}

void LoginViewController::hideKeyboard() {
    userName->resignFirstResponder();
    passWord->resignFirstResponder();
}

void LoginViewController::keyboadWillShow(const kit::Notification& notification) {
    // Only a view that has been moved up the window can hide the name field under the keyboard.
    const kit::Rect keyboard =
        kit::Keyboard::frameFromUserInfo(notification.userInfo, kit::Keyboard::frameEndKey);
    // With the view at y 0, half of it is 0, and the field at y 190 returns here. The field moves
    // only when the view's y is more than twice the field's y, for example above 380.
    if (userName->frame().y() >= view()->frame().y() / 2) return;
    const double height = userName->frame().height();
    auto field = userName;
    kit::View::animate(0.3, 0, [field, keyboard, height] {
        // For example, with a keyboard 216 high and a field 35 high, the field's new y is 460 -
        // 216 - 35 = 209.
        field->setFrame({35, 460 - keyboard.height() - height, 250, 35});
    }, {});
}

void LoginViewController::keyboardWillHide(const kit::Notification&) {
    // Nothing moves back: the fields stay where the keyboard left them.
    kit::View::animate(0.3, 0, [] {}, {});
}

void LoginViewController::toast(const std::string& text) { kit::Toast::show(view(), text); }

void LoginViewController::loginAction() {
    const std::string name = userName->text();
    const std::string password = passWord->text();
    // The checks run in order: empty name, then phone format, then empty password. Each failure
    // shows its toast and stops.
    if (name.empty()) return toast(NBLocalizedString("numberIsNull"));
    if (!Tools::validateMobile(name)) return toast(NBLocalizedString("numberFormatError"));
    if (password.empty()) return toast(NBLocalizedString("passWordIsNull"));
    // A name already in the store is checked locally, without the network.
    if (NuBrisa::fandIsUserName(name)) return logInLocally(name, password);
    logInThroughServer(name, password, Reason::NewName);
}

void LoginViewController::logInThroughServer(const std::string& name, const std::string& password,
                                             Reason reason) {
    // The password goes out as its md5 digest. The request text is both the URL sent and the key
    // in sent_.
    const std::string text = NBRequest::text(
        "userAction", "login", {{"loginName", name}, {"password", Tools::md5(password)}});
    auto& client = TWNetWork::sharedInstance();
    // Replies come back through this controller's delegate methods, not through the empty handlers
    // passed below.
    client.setDelegate(weakFactory_.getWeakPtr());
    // emplace does not overwrite an entry. A repeat of the same name and password while the first
    // attempt is pending keeps the first entry; the first reply takes it, and the second reply
    // then finds nothing and is ignored.
    sent_.emplace(text, SentLogIn{name, password, reason});
    client.downLoadForURL_showData_failData(text, {}, {});
}

std::optional<LoginViewController::SentLogIn> LoginViewController::takeSent(
    const kit::HttpRequest& request) {
    if (!isRequestTo(request.url, kLoginPath)) return std::nullopt;
    const auto found = sent_.find(request.url);
    if (found == sent_.end()) return std::nullopt;
    SentLogIn sent = std::move(found->second);
    // The entry is erased, so each attempt is answered once.
    sent_.erase(found);
    return sent;
}

void LoginViewController::logInLocally(const std::string& name, const std::string& password) {
    const auto row = NuBrisa::fandloginName(name);
    if (!row || row->password != Tools::md5(password) || row->login_name != name) {
        // The password may have been changed elsewhere (the recovery, another phone): the
        // server, when it can be reached, decides and its answer is learnt.
        const bool offline = RZReachabilityManager::sharedManager().status() ==
                             RZReachabilityManager::Status::NotReachable;
        // With no row for the name, or with no network, the mismatch is reported as a wrong
        // password without asking the server.
        if (row && !offline) return logInThroughServer(name, password, Reason::StoredPasswordDiffers);
        return toast(NBLocalizedString("passWordIsError"));
    }
    auto& user = NBUserModel::sharedInstance();
    user.loadUserModelFromNuBrisa(row);
    const auto saved = saveLoginRecord(name, password);
    // The session is marked unsaved whenever the keychain write did not complete.
    user.setUnsavedLogIn(!saved.done());
    user.setSavedLogInDisowned(false);
    toast("登陆成功");
    if (!saved.done()) showStorageAlert(logInNotSavedText(saved));
    // The container, not this screen, goes back to its root a second later.
    std::weak_ptr<kit::NavigationController> navigation = navigationController();
    // The container is held weakly, so the delayed pop is skipped if the container is gone by
    // then.
    kit::RunLoop::postAfter(1.0, [navigation] {
        if (auto container = navigation.lock()) container->popToRootViewController(kit::Animated::Yes);
    });
}

kit::KeychainOutcome LoginViewController::saveLoginRecord(const std::string& name,
                                                          const std::string& password) {
    // The record keeps the name and the password as typed, not the md5 digest.
    return BXKeychain::save_data(kRecordKey,
                                 kit::Value{{kRecordName, name}, {kRecordPassword, password}});
}

bool LoginViewController::followSavedPassword(const std::string& name,
                                              const std::string& password) {
    // A record that cannot be read now may be this user's: it would keep the old password.
    const auto loaded = BXKeychain::loadTelling(kRecordKey);
    kit::KeychainOutcome outcome = loaded.outcome;
    // The record is rewritten only when it names this user. A record for another user, or no
    // record at all, keeps the load's outcome, and true is returned if the load completed.
    if (outcome.done() && loaded.object) {
        const kit::Value* saved = kit::lookup(*loaded.object, kRecordName);
        if (saved && saved->is_string() && saved->get<std::string>() == name) {
            outcome = saveLoginRecord(name, password);
        }
    }
    if (outcome.done()) return true;
    // A load that did not complete, or a rewrite that failed, raises an alert and returns false.
    showStorageAlert(passwordNotFollowedText(outcome));
    return false;
}

const char* LoginViewController::logInNotSavedText(const kit::KeychainOutcome& outcome) {
    return outcome.keyringLocked ? kLogInNotSavedLockedText : kLogInNotSavedText;
}

const char* LoginViewController::logOutNotDoneText(const kit::KeychainOutcome& outcome) {
    // Only a pending outcome picks a pending text, and only then does a locked keyring change the
    // text. Every other outcome gets the plain not-saved text.
    if (outcome.status == kit::KeychainStatus::Pending) {
        return outcome.keyringLocked ? kLogOutPendingLockedText : kLogOutPendingText;
    }
    return kLogOutNotSavedText;
}

const char* LoginViewController::passwordNotFollowedText(const kit::KeychainOutcome& outcome) {
    return outcome.keyringLocked ? kPasswordNotFollowedLockedText : kPasswordNotFollowedText;
}

void LoginViewController::showStorageAlert(const std::string& message) {
    // The alert has an empty title, one OK button and no delegate.
    std::make_shared<kit::AlertView>("", message, std::weak_ptr<kit::AlertViewDelegate>(), "确定",
                                     std::vector<std::string>{})
        ->show();
}

void LoginViewController::popToRoot() {
    if (auto navigation = navigationController()) navigation->popToRootViewController(kit::Animated::Yes);
}

void LoginViewController::registPushCIDToServer(const std::string& userId) {
    TWNetWork::sharedInstance().downLoadForURL_showData_failData(
        NBRequest::text("userAction", "addOrUpdUserBinding",
                        {{"userId", userId},
                         {"openId", pushClientId().value_or("")},
                         {"bindingType", "4"},
                         {"osType", "ios"}}),
        // The binding's outcome changes nothing on the phone.
        [](const kit::Value&) {}, [](const kit::HttpError&) {});
}

void LoginViewController::downloadSuccessful_response_json(const kit::HttpRequest& request,
                                                           const kit::HttpResponse&,
                                                           const kit::Value& json) {
    const auto sent = takeSent(request);
    if (!sent) return;
    const std::string message = passwordscreens::replyMessage(json);
    // Neither a wrong name or password ("2") nor any other code apart from "1" saves anything.
    if (message == "2") return toast(NBLocalizedString("UserNameOrPassWordError"));
    if (message != "1") return toast(NBLocalizedString("LoginFailed"));

    const kit::Value* found = kit::lookup(json, "user");
    // A reply without "user" is read as an empty object, so every text is empty and userId becomes
    // 0.
    const kit::Value user = found ? *found : kit::Value::object();
    auto textAt = [&user](const char* key) -> NuBrisaText { return NuBrisaText(kit::lookup(user, key)); };
    const kit::Value* id = kit::lookup(user, "userId");
    const auto userId = static_cast<std::int32_t>(id ? kit::intValue(*id) : 0);
    // The binding is sent before anything is stored. A reply without userId sends an empty id.
    registPushCIDToServer(id ? kit::describe(*id) : std::string());
    // The keychain gets the password as typed, while the row below stores its digest.
    const auto recordSaved = saveLoginRecord(sent->name, sent->password);

    // The row and the session model are in place before the root screen checks them.
    const std::string digest = Tools::md5(sent->password);
    // A known id has its row rewritten, a new one gets a row; both take the same values.
    const auto write =
        NuBrisa::fandIsUserId(userId)
            ? &NuBrisa::updateNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district
            : &NuBrisa::insertNuBrisaWithUsedID_loginName_password_nickName_creatTime_lastChangePwdTime_lastLoginTime_realName_signature_photoIconUrl_birthday_sex_phoneNumber_carType_country_city_district;
    const bool rowWritten =
        write(userId, textAt("loginName"), digest, textAt("nickName"), textAt("creatTime"),
              textAt("lastChangePwdTime"), textAt("lastLoginTime"), textAt("realName"),
              textAt("signature"), textAt("photoIconUrl"), textAt("birthday"), textAt("sex"),
              textAt("phoneNumber"), textAt("carType"), textAt("country"), textAt("city"),
              textAt("district"));
    const bool saved = recordSaved.done() && rowWritten;
    // The row is re-read by login name only when both the record and the row were saved.
    std::optional<NuBrisa> row = saved ? NuBrisa::fandloginName(textAt("loginName")) : std::nullopt;
    if (!row) {
        // The store holds nothing usable: the user lives in memory, as the server gave it.
        row.emplace();
        row->user_id = userId;
        row->login_name = textAt("loginName").text();
        row->password = digest;
        row->phone_number = textAt("phoneNumber").text();
    }
    auto& model = NBUserModel::sharedInstance();
    model.loadUserModelFromNuBrisa(row);
    model.setUnsavedLogIn(!saved);
    model.setSavedLogInDisowned(false);
    // The pop comes first, so any storage alert appears over the root screen.
    popToRoot();
    // A locked keyring is named only when it alone refused: the store took the row.
    if (!saved) showStorageAlert(rowWritten ? logInNotSavedText(recordSaved) : kLogInNotSavedText);
}

void LoginViewController::downloadFailed_response_error(const kit::HttpRequest* request,
                                                        const kit::HttpResponse*,
                                                        const kit::HttpError*) {
    // A failure without a request, or for a request this screen did not send, is ignored.
    const auto sent = request ? takeSent(*request) : std::nullopt;
    if (!sent) return;
    // A stored password that did not match, and no server to say otherwise.
    if (sent->reason == Reason::StoredPasswordDiffers) return toast(NBLocalizedString("passWordIsError"));
    // Any other failed attempt is reported as a network error.
    toast(NBLocalizedString("firstNetworkingError"));
}

void LoginViewController::forgetPassWord() {
    if (auto navigation = navigationController()) {
        // Each tap pushes a newly made recovery screen.
        navigation->pushViewController(std::make_shared<TWForgotPasswordViewController>(),
                                       kit::Animated::Yes);
    }
}

void registerLoginScene() {
    // Every instantiation of this scene makes a new LoginViewController.
    kit::Storyboard::named("Main").registerScene(
        "LoginViewController", [] { return std::make_shared<LoginViewController>(); });
}
