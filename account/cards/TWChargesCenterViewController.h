#pragma once
// The service-card centre, made from its layout function when the left menu opens it.
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/ui/ViewController.h"

class TWChargesCenterViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
};
