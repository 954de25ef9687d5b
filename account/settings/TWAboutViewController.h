#pragma once
// The about page, pushed from the settings screen: the app's name and its short version.
//
// Main thread only.
#include <memory>

#include "kit/core/WeakPtr.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class TWAboutViewController : public kit::ViewController {
public:
    TWAboutViewController();
    ~TWAboutViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    // Back to the settings screen.
    void backButton();

    // Outlets.
    std::shared_ptr<kit::Label> appName;
    std::shared_ptr<kit::Label> appVersion;
    std::shared_ptr<kit::Label> currentAppVersion;

private:
    void layoutOutlets();

    kit::WeakPtrFactory<TWAboutViewController> weakFactory_{this};
};
