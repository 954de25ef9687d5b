#pragma once
// The log-in screen, the scene "LoginViewController" of the storyboard "Main" (registerLoginScene).
//
// A mobile number the local store already holds logs in on the phone alone, against the
// password digest of its sys_user row; any other number logs in through the server. Either way a
// successful log-in saves the typed name and password as the saved log-in record, fills the
// session model and brings back the root screen of the side-menu container; a server log-in also
// writes the user's row and registers the push client id with the server.
//
// A stored name whose password digest does not match asks the server instead while the network
// is reachable, so that a password set through the recovery or on another phone is learnt here;
// without the network the answer is "wrong password".
//
// The screen is the server client's delegate for its log-in requests only: replies and failures
// of any other request reaching it through the delegate route are ignored. Each log-in request
// keeps the name and password it was sent with, and its reply saves those, whatever the fields
// hold by then.
//
// When the phone's storage (or the desktop's keyring) cannot be written, the log-in still holds
// for this run: the session model is filled from the server's reply, marked unsaved, and an
// alert says that the log-in could not be saved, and why.
//
// Sources: LoginViewController.cpp (actions and replies), LoginViewController+Layout.cpp (the
// outlets). Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/login/LoginFieldDelegate.h"
#include "app/net/NetWorkDelegate.h"
#include "app/store/NBSavedLogIn.h"
#include "app/views/TWTextField.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/WeakPtr.h"
#include "kit/store/Keychain.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

class LoginViewController : public kit::ViewController, public NetWorkDelegate {
public:
    static constexpr std::string_view kLoginPath = "/nubrisa/userAction/login";
    static constexpr std::string_view kBindingPath = "/nubrisa/userAction/addOrUpdUserBinding";
    // The saved log-in record and its two entries.
    static constexpr const char* kRecordKey = NBSavedLogIn::kRecordKey;
    static constexpr const char* kRecordName = NBSavedLogIn::kNameKey;
    static constexpr const char* kRecordPassword = NBSavedLogIn::kPasswordKey;
    // What the user is told when the saved log-in could not be written: the phone's storage
    // could not be written, or the desktop's keyring is locked.
    static constexpr const char* kLogInNotSavedText =
        "手机存储无法写入，登录信息未能保存。本次可以继续使用，下次打开应用时需要重新登录。";
    static constexpr const char* kLogInNotSavedLockedText =
        "系统密钥环已锁定，登录信息未能保存。本次可以继续使用，下次打开应用时需要重新登录。";
    static constexpr const char* kLogOutNotSavedText =
        "手机存储无法写入，保存的登录信息未能删除，下次打开应用时本机可能仍会登录此账号。";
    // A log-out whose removal is kept for the next start: the saved log-in opens nothing meanwhile.
    static constexpr const char* kLogOutPendingLockedText =
        "系统密钥环已锁定，保存的登录信息暂未删除。本机不会再用它登录，退出将在下次打开应用时完成。";
    static constexpr const char* kLogOutPendingText =
        "系统密钥环暂时无法访问，保存的登录信息暂未删除。本机不会再用它登录，退出将在下次打开应用时完成。";
    // A password set while the saved log-in could not take it.
    static constexpr const char* kPasswordNotFollowedText =
        "手机存储无法写入，保存的登录信息未能改为新密码。下次登录时请输入新密码。";
    static constexpr const char* kPasswordNotFollowedLockedText =
        "系统密钥环已锁定，保存的登录信息未能改为新密码。下次登录时请输入新密码。";

    // The text for a log-in, a log-out or a password that the saved log-in could not take, by
    // how the keychain call ended.
    static const char* logInNotSavedText(const kit::KeychainOutcome& outcome);
    static const char* logOutNotDoneText(const kit::KeychainOutcome& outcome);
    static const char* passwordNotFollowedText(const kit::KeychainOutcome& outcome);

    LoginViewController();
    ~LoginViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    void viewDidDisappear(kit::Animated animated) override;

    // The log-in button.
    void loginAction();
    // The forgot-password button: pushes the password recovery.
    void forgetPassWord();
    // A tap on the screen: both fields give up the keyboard.
    void hideKeyboard();
    // Sends the push client binding for the user.
    void registPushCIDToServer(const std::string& userId);

    void downloadSuccessful_response_json(const kit::HttpRequest& request,
                                          const kit::HttpResponse& response,
                                          const kit::Value& json) override;
    void downloadFailed_response_error(const kit::HttpRequest* request,
                                       const kit::HttpResponse* response,
                                       const kit::HttpError* error) override;

    // Saves the typed name and password as the saved log-in record; how it ended.
    static kit::KeychainOutcome saveLoginRecord(const std::string& name, const std::string& password);
    // A password set for `name` elsewhere (changed or reset): the saved log-in takes it when it
    // is the log-in of that name; any other saved log-in is left as it is. When the saved log-in
    // cannot be read or written, the user is told that it still holds the old password; false
    // then.
    static bool followSavedPassword(const std::string& name, const std::string& password);
    // The alert telling that the phone's storage could not be written, with `message`.
    static void showStorageAlert(const std::string& message);

    // Outlets.
    std::shared_ptr<TWTextField> userName;
    std::shared_ptr<TWTextField> passWord;
    std::shared_ptr<kit::Button> loginBtn;
    std::shared_ptr<kit::Button> forgotPassword;
    std::shared_ptr<kit::Label> safetyTips;

private:
    void layoutOutlets();
    void keyboadWillShow(const kit::Notification& notification);
    void keyboardWillHide(const kit::Notification& notification);
    // Why a log-in asks the server.
    enum class Reason { NewName, StoredPasswordDiffers };
    struct SentLogIn {
        std::string name;
        std::string password;
        Reason reason = Reason::NewName;
    };

    void logInLocally(const std::string& name, const std::string& password);
    void logInThroughServer(const std::string& name, const std::string& password, Reason reason);
    // The log-in a reply or failure of `request` answers, taken off the list of those on their
    // way; none for a request that is not one of this screen's log-ins.
    std::optional<SentLogIn> takeSent(const kit::HttpRequest& request);
    void popToRoot();
    void toast(const std::string& text);

    std::shared_ptr<LoginFieldDelegate> fieldDelegate_ = std::make_shared<LoginFieldDelegate>();
    // The log-in requests on their way, by their request text (which holds the name and the
    // password's digest), with what each was sent with.
    std::multimap<std::string, SentLogIn> sent_;
    kit::WeakPtrFactory<LoginViewController> weakFactory_{this};
};

// Registers the log-in screen as the scene "LoginViewController" of the storyboard "Main".
void registerLoginScene();
