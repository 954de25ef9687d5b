#pragma once
// The details of a paid order: dict is the order as the order list gives it.
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/core/Value.h"
#include "kit/ui/ViewController.h"

class PaidOrderDetailsViewController : public kit::ViewController {
public:
    void viewDidLoad() override;

    kit::Value dict = kit::Value::object();
};
