#pragma once
// The message centre, made from its layout function when the left menu or a push message opens it.
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/ui/ViewController.h"

class TWMyMessageViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
};
