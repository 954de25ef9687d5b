#pragma once
// The page shown when the network cannot be reached.
// For now the screen shows only its name; its content comes with the screen's own work.
#include <string>

#include "kit/core/Value.h"
#include "kit/ui/ViewController.h"

class NetworkingfailureViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
};
