#pragma once
// The log-in screen, the scene "LoginViewController" of the storyboard "Main" (registerLoginScene).
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/ui/ViewController.h"

class LoginViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
};

// Registers the log-in screen as the scene "LoginViewController" of the storyboard "Main".
void registerLoginScene();
