#pragma once
// Buying one service card for one vehicle: dict is the card type as the server lists it
// ("cardType", "cardName", "amount"), carNumberStr the vehicle's name ("deviceName").
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/core/Value.h"
#include "kit/ui/ViewController.h"

class ChoosePayViewController : public kit::ViewController {
public:
    void viewDidLoad() override;

    kit::Value dict = kit::Value::object();
    std::string carNumberStr;
};
