#pragma once
// The help page, pushed from the settings screen: the page "fw.html" of the application package
// in a web view. A page that is missing or not UTF-8 text shows as an empty page.
//
// Main thread only.
#include <memory>

#include "kit/core/WeakPtr.h"
#include "kit/ui/ViewController.h"
#include "kit/ui/WebView.h"

class TWHelpViewController : public kit::ViewController {
public:
    TWHelpViewController();
    ~TWHelpViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    bool shouldDisplayLeftMenu() override { return true; }

    // Back to the settings screen.
    void backButton();

    // Outlet.
    std::shared_ptr<kit::WebView> myWebView;

private:
    void layoutOutlets();

    kit::WeakPtrFactory<TWHelpViewController> weakFactory_{this};
};
