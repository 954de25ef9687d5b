#pragma once
// The password recovery: a user who is not logged in asks the server for a verification code for
// a login name (a countdown of 60 s then keeps the code button busy), enters the code and the new
// password twice, and the server sets the password. When it does, the phone learns it: the stored
// digest of that user (when the store holds the user), a session of that user and a saved log-in
// of that user (also when the store does not hold it) take the new password, also when the
// screen was left before the reply came. A saved log-in that cannot take it (the keychain cannot
// be read or written) is told to the user.
//
// The code reply's "beginTime" and user id, and the name the code was asked for, are kept for the
// reset for as long as the screen lives; a new code reply replaces them, a reset reply does not.
//
// Sources: TWForgotPasswordViewController.cpp. Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "account/login/LoginFieldDelegate.h"
#include "app/views/TWTextField.h"
#include "kit/core/Timer.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class TWForgotPasswordViewController : public kit::ViewController {
public:
    static constexpr int kCountdownSeconds = 60;

    TWForgotPasswordViewController();
    ~TWForgotPasswordViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;

    // The get-code button.
    void verificationCodeAction();
    // The OK button.
    void uiOkButton();
    // The countdown's tick, once a second.
    void timerFireMethod();
    void backButton();

    // The kept code reply (none before the first one) and the seconds left on the countdown.
    const std::optional<kit::Value>& rootDict() const { return rootDict_; }
    std::int32_t seconds() const { return seconds_; }

    // Outlets.
    std::shared_ptr<TWTextField> userName;
    std::shared_ptr<TWTextField> verificationCode;
    std::shared_ptr<TWTextField> passWord;
    std::shared_ptr<TWTextField> rePassWord;
    std::shared_ptr<kit::Button> verificationCodeBtn;
    std::shared_ptr<kit::Button> okBtn;
    std::shared_ptr<kit::Label> strLabel;

private:
    void layoutOutlets();
    // The reply of the code asked for `name`.
    void codeReply(const kit::Value& json, const std::string& name);
    void resetReply(bool accepted);
    // Keeps a reset the server accepted for the user `userId`, whose code was asked for `name`.
    static void keepResetPassword(const std::string& userId, const std::string& name,
                                  const std::string& password);
    void stopTimer();

    std::shared_ptr<LoginFieldDelegate> fieldDelegate_ = std::make_shared<LoginFieldDelegate>();
    std::optional<kit::Value> rootDict_;
    std::string codeName_;
    std::shared_ptr<kit::Timer> timer_;
    std::int32_t seconds_ = kCountdownSeconds;
    kit::WeakPtrFactory<TWForgotPasswordViewController> weakFactory_{this};
};
