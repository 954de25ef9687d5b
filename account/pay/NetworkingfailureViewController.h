#pragma once
// The page shown when the network cannot be reached: a short notice and the way back, which
// leads to the second screen of the navigation stack (the service-card centre on the way that
// opens it), or to the root when the stack holds fewer than two screens. Neither side menu opens
// over it. Main thread only.
#include <memory>

#include "kit/core/WeakPtr.h"
#include "kit/ui/Label.h"
#include "kit/ui/ViewController.h"

class NetworkingfailureViewController : public kit::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(kit::Animated animated) override;
    void backButton();

    std::shared_ptr<kit::Label> noticeLabel;

private:
    kit::WeakPtrFactory<NetworkingfailureViewController> weakFactory_{this};
};
