#pragma once
// The log-in screen, the scene "LoginViewController" of the storyboard "Main" (registerLoginScene).
//
// A mobile number the local store already holds logs in on the phone alone, against the
// password digest of its sys_user row; any other number logs in through the server. Either way a
// successful log-in saves the typed name and password as the saved log-in record, fills the
// session model and brings back the root screen of the side-menu container; a server log-in also
// writes the user's row and registers the push client id with the server.
//
// The screen is the server client's delegate for its log-in request only: replies and failures
// of any other request reaching it through the delegate route are ignored.
//
// Sources: LoginViewController.cpp (actions and replies), LoginViewController+Layout.cpp (the
// outlets). Main thread only.
#include <memory>
#include <string>
#include <string_view>

#include "account/login/LoginFieldDelegate.h"
#include "app/net/NetWorkDelegate.h"
#include "app/views/TWTextField.h"
#include "kit/core/NotificationCenter.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

class LoginViewController : public kit::ViewController, public NetWorkDelegate {
public:
    static constexpr std::string_view kLoginPath = "/nubrisa/userAction/login";
    static constexpr std::string_view kBindingPath = "/nubrisa/userAction/addOrUpdUserBinding";
    // The saved log-in record and its two entries.
    static constexpr const char* kRecordKey = "com.tarnwell.app.usernamepassword";
    static constexpr const char* kRecordName = "com.tarnwell.app.username";
    static constexpr const char* kRecordPassword = "com.tarnwell.app.password";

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

    // Saves the typed name and password as the saved log-in record.
    static void saveLoginRecord(const std::string& name, const std::string& password);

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
    void logInLocally(const std::string& name, const std::string& password);
    void popToRoot();
    void toast(const std::string& text);

    std::shared_ptr<LoginFieldDelegate> fieldDelegate_ = std::make_shared<LoginFieldDelegate>();
    // The name and password of the log-in request on its way, read back by its reply.
    std::string sentName_;
    std::string sentPassword_;
    kit::WeakPtrFactory<LoginViewController> weakFactory_{this};
};

// Registers the log-in screen as the scene "LoginViewController" of the storyboard "Main".
void registerLoginScene();
