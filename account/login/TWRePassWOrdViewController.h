#pragma once
// The password change of the logged-in user: the old password once, the new one twice. The
// server checks the old password and sets the new one; on success the screen goes back, the
// user's sys_user row takes the new password's digest (its other columns stay), the session
// model is reloaded from it and the saved log-in record takes the new password, so that the
// log-in form and the local log-in both agree with it. An accepted change is kept on the phone
// even when the screen was left before the reply came; a saved log-in that cannot take it (the
// keychain cannot be read or written) is told to the user.
//
// Sources: TWRePassWOrdViewController.cpp. Main thread only.
#include <memory>
#include <string>

#include "account/login/LoginFieldDelegate.h"
#include "app/views/TWTextField.h"
#include "kit/core/Value.h"
#include "kit/core/WeakPtr.h"
#include "kit/ui/Button.h"
#include "kit/ui/ViewController.h"

class TWRePassWOrdViewController : public kit::ViewController {
public:
    TWRePassWOrdViewController();
    ~TWRePassWOrdViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    // The submit button.
    void uiOkButton();
    void backButton();

    // Outlets.
    std::shared_ptr<TWTextField> oldPassword;
    std::shared_ptr<TWTextField> passwordNew;
    std::shared_ptr<TWTextField> rePasswordNew;
    std::shared_ptr<kit::Button> submitBtn;

private:
    void layoutOutlets();
    // What the screen shows for the reply's "message".
    void changeReply(const std::string& message);
    // Keeps a password change the server accepted for the user `name`: the row's digest, the
    // saved log-in and the session model.
    static void keepChangedPassword(const std::string& name, const std::string& newPassword);

    std::shared_ptr<LoginFieldDelegate> fieldDelegate_ = std::make_shared<LoginFieldDelegate>();
    kit::WeakPtrFactory<TWRePassWOrdViewController> weakFactory_{this};
};
