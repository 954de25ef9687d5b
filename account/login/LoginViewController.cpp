#include "account/login/LoginViewController.h"

#include "kit/ui/Storyboard.h"

void LoginViewController::viewDidLoad() { setTitle("LoginViewController"); }

void registerLoginScene() {
    kit::Storyboard::named("Main").registerScene(
        "LoginViewController", [] { return std::make_shared<LoginViewController>(); });
}
