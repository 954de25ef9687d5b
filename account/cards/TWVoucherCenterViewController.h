#pragma once
// The recharge centre, made from its layout function; carNumberStr names the vehicle to recharge.
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/ui/ViewController.h"

class TWVoucherCenterViewController : public kit::ViewController {
public:
    void viewDidLoad() override;

    // The vehicle the recharge is for ("deviceName").
    std::string carNumberStr;
};
